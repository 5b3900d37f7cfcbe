#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace quelto::test
{
// The host's transport as the plug-in reads it, advanced by the host after every block.
struct ScriptedTransport
{
    bool playing = false;
    double bpm = 120.0;
    int64_t timeInSamples = 0;
    double ppqPosition = 0.0;
    int timeSignatureNumerator = 4;
};

// A small offline host for end-to-end tests: loads the built Quelto.vst3 like a real host does, steps it
// block by block with scripted audio, MIDI and transport, and records what comes out. Runs on the test's
// main thread, which acts as message thread and audio thread alike.
class OfflineHost
{
public:
    // Loads the bundle at `vst3Path` (the built plug-in when empty) with all 8 stereo buses enabled.
    explicit OfflineHost(const juce::String& vst3Path = {});
    ~OfflineHost();

    static juce::String builtPluginPath();

    bool isLoaded() const noexcept { return plugin != nullptr; }
    juce::String getError() const { return error; }
    juce::AudioPluginInstance& getPlugin() { return *plugin; }

    void prepare(double sampleRate, int maximumBlockSize);
    void release();

    // Processes one block in place. `buffer` carries the inputs on entry (16 channels: 8 stereo buses) and
    // the outputs on return. The transport advances by the block when playing.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Renders `totalSamples` in blocks whose sizes come from `nextBlockSize` (called with the block index),
    // filling the inputs with `input` (channel, absolute sample index) and each block's MIDI with `midi`
    // (the block's first absolute sample index, its length, the buffer to fill), and returning all 16
    // output channels.
    juce::AudioBuffer<float> render(int totalSamples, const std::function<int(int)>& nextBlockSize,
                                    const std::function<float(int, int64_t)>& input = {},
                                    const std::function<void(int64_t, int, juce::MidiBuffer&)>& midi = {});

    ScriptedTransport transport;
    double getSampleRate() const noexcept { return sampleRate; }
    int64_t getSamplesProcessed() const noexcept { return samplesProcessed; }

private:
    class PlayHead;

    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<PlayHead> playHead;
    juce::String error;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    int64_t samplesProcessed = 0;
};
// Clears the buffer and, when there is an input, fills each of its channels from it (channel, absolute sample
// index), the buffer's first sample lying at `start`.
void fillFromInput(juce::AudioBuffer<float>& buffer, const std::function<float(int, int64_t)>& input,
                   int64_t start);
} // namespace quelto::test
