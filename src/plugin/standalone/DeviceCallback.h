#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quelto
{
// Drives the processor from the audio device: every device channel in and out, MIDI from the MIDI inputs.
//
// The device's audio thread runs `render`; MIDI arrives on the MIDI thread through a wait-free queue. The
// audio path takes no lock and allocates nothing after the device has started.
class DeviceCallback : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
    explicit DeviceCallback(juce::AudioProcessor& processorToDrive);

    // Prepares the processor for a stream without a device (the silent clock).
    void prepareWithoutDevice(double sampleRate, int blockSize, int inputChannels, int outputChannels);
    // One block of `numSamples`; inputs may be null (silence) and outputs null (discarded).
    void render(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                int numSamples) noexcept;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override;

private:
    struct ShortMessage
    {
        uint8_t bytes[3]{};
        int size = 0;
    };
    static constexpr int midiQueueSize = 1024;

    void prepare(double sampleRate, int blockSize, int inputChannels, int outputChannels);

    juce::AudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    int capacity = 0;
    juce::MidiBuffer midi;
    juce::AbstractFifo midiFifo{midiQueueSize};
    ShortMessage midiQueue[midiQueueSize];
    std::atomic<bool> prepared{false};
};
} // namespace quelto
