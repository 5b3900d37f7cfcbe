/*
 * Loads a VST3 plug-in and plays it block by block without a sound device. After the constructor
 * has succeeded, prepare() must run before any block; render() then builds each block's input and
 * MIDI and passes them through processBlock(), which also moves the clocks. The transport is
 * shared with the play head, so the plug-in reads whatever a test last set there.
 */
#include "support/OfflineHost.h"

namespace quelto::test
{
class OfflineHost::PlayHead : public juce::AudioPlayHead
{
public:
    explicit PlayHead(const ScriptedTransport& script) : transport(script) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(transport.playing);
        info.setBpm(transport.bpm);
        info.setTimeInSamples(transport.timeInSamples);
        info.setPpqPosition(transport.ppqPosition);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{transport.timeSignatureNumerator, 4});
        const double barLength = transport.timeSignatureNumerator;
        // The denominator is fixed at 4, so a bar is as many quarter notes long as the numerator:
        // at position 9.5 in 4/4, floor(2.375) * 4 puts the bar start at 8.
        info.setPpqPositionOfLastBarStart(std::floor(transport.ppqPosition / barLength) * barLength);
        return info;
    }

private:
    const ScriptedTransport& transport;
};

juce::String OfflineHost::builtPluginPath()
{
#ifdef QUELTO_VST3_PATH
    return QUELTO_VST3_PATH;
#else
    return {};
#endif
}

OfflineHost::OfflineHost(const juce::String& vst3Path) : playHead(std::make_unique<PlayHead>(transport))
{
    formats.addFormat(new juce::VST3PluginFormat());
    const auto path = vst3Path.isNotEmpty() ? vst3Path : builtPluginPath();

    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, path);
    if (found.isEmpty())
    {
        error = "no plug-in in " + path;
        return;
    }
    // On failure the plug-in stays null and the error holds the reason, which is how isLoaded()
    // and getError() report it.
    plugin = formats.createPluginInstance(*found[0], sampleRate, maxBlock, error);
    if (plugin == nullptr)
        return;

    auto layout = plugin->getBusesLayout();
    for (auto& bus : layout.inputBuses)
        bus = juce::AudioChannelSet::stereo();
    for (auto& bus : layout.outputBuses)
        bus = juce::AudioChannelSet::stereo();
    plugin->setBusesLayout(layout);
    plugin->enableAllBuses();
    plugin->setPlayHead(playHead.get());
}

OfflineHost::~OfflineHost()
{
    if (plugin != nullptr)
        plugin->releaseResources();
    // The play head is declared after the plug-in and would be destroyed first, leaving the
    // plug-in with a dangling pointer, so the plug-in goes here.
    plugin.reset();
}

void OfflineHost::prepare(double rate, int maximumBlockSize)
{
    sampleRate = rate;
    maxBlock = maximumBlockSize;
    // The instance sets its own rate and block size: setting them first would make it take a second
    // prepare at another rate for one it already has, and skip it.
    plugin->prepareToPlay(rate, maximumBlockSize);
}

void OfflineHost::release()
{
    plugin->releaseResources();
}

void OfflineHost::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    plugin->processBlock(buffer, midi);
    const int n = buffer.getNumSamples();
    // This count runs on while the transport is stopped, and prepare() does not reset it.
    samplesProcessed += n;
    if (transport.playing)
    {
        transport.timeInSamples += n;
        // Moved after the block, so the plug-in sees the position of the block's first sample. At
        // 120 bpm and 48000 Hz, 480 samples add 0.02 quarter notes.
        transport.ppqPosition += n * transport.bpm / (60.0 * sampleRate);
    }
}

juce::AudioBuffer<float> OfflineHost::render(int totalSamples, const std::function<int(int)>& nextBlockSize,
                                             const std::function<float(int, int64_t)>& input,
                                             const std::function<void(int64_t, int, juce::MidiBuffer&)>& midi)
{
    // Processing is in place, so the buffer needs room for the larger of the two channel counts.
    const int channels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> recorded(channels, totalSamples);
    juce::AudioBuffer<float> block(channels, maxBlock);
    juce::MidiBuffer messages;
    int done = 0;
    for (int index = 0; done < totalSamples; ++index)
    {
        // The lower limit of 1 keeps the loop moving if the callback gives 0; the upper one trims
        // the last block: with 900 of 1000 samples done, at most 100 follow.
        const int n = std::clamp(nextBlockSize(index), 1, std::min(maxBlock, totalSamples - done));
        // Reuses the storage allocated for maxBlock instead of allocating for each size.
        block.setSize(channels, n, false, false, true);
        fillFromInput(block, input, samplesProcessed);
        messages.clear();
        if (midi)
            midi(samplesProcessed, n, messages);
        processBlock(block, messages);
        for (int c = 0; c < channels; ++c)
            recorded.copyFrom(c, done, block, c, 0, n);
        done += n;
    }
    return recorded;
}
void fillFromInput(juce::AudioBuffer<float>& buffer, const std::function<float(int, int64_t)>& input,
                   int64_t start)
{
    buffer.clear();
    if (input)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(c, i, input(c, start + i));
}
} // namespace quelto::test
