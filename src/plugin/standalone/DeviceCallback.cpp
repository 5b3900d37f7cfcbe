#include "plugin/standalone/DeviceCallback.h"

namespace quelto
{
namespace
{
constexpr int midiBytesPerBlock = 4096;
}

DeviceCallback::DeviceCallback(juce::AudioProcessor& processorToDrive) : processor(processorToDrive) {}

void DeviceCallback::prepare(double sampleRate, int blockSize, int inputChannels, int outputChannels)
{
    prepared = false;
    processor.setPlayConfigDetails(inputChannels, outputChannels, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    const int channels = std::max({processor.getTotalNumInputChannels(),
                                   processor.getTotalNumOutputChannels(), inputChannels, outputChannels, 2});
    buffer.setSize(channels, blockSize);
    capacity = blockSize;
    midi.ensureSize(midiBytesPerBlock);
    prepared = true;
}

void DeviceCallback::prepareWithoutDevice(double sampleRate, int blockSize, int inputChannels,
                                          int outputChannels)
{
    prepare(sampleRate, blockSize, inputChannels, outputChannels);
}

void DeviceCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
            device->getActiveInputChannels().countNumberOfSetBits(),
            device->getActiveOutputChannels().countNumberOfSetBits());
}

void DeviceCallback::audioDeviceStopped()
{
    prepared = false;
    processor.releaseResources();
}

void DeviceCallback::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                      float* const* outputs, int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    render(inputs, numInputs, outputs, numOutputs, numSamples);
}

void DeviceCallback::render(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int numSamples) noexcept
{
    const bool ready = prepared.load(std::memory_order_acquire) && numSamples <= capacity;
    if (ready)
    {
        // Shrinking within the prepared size keeps the memory: no allocation here.
        buffer.setSize(buffer.getNumChannels(), numSamples, true, false, true);
        const int channels = buffer.getNumChannels();
        for (int c = 0; c < channels; ++c)
        {
            if (inputs != nullptr && c < numInputs && inputs[c] != nullptr)
                buffer.copyFrom(c, 0, inputs[c], numSamples);
            else
                buffer.clear(c, 0, numSamples);
        }

        midi.clear();
        midiFifo.read(midiFifo.getNumReady()).forEach([&](int index) {
            const auto& message = midiQueue[index];
            midi.addEvent(message.bytes, message.size, 0);
        });

        processor.processBlock(buffer, midi);
    }

    for (int c = 0; c < numOutputs; ++c)
    {
        if (outputs == nullptr || outputs[c] == nullptr)
            continue;
        if (ready && c < buffer.getNumChannels())
            juce::FloatVectorOperations::copy(outputs[c], buffer.getReadPointer(c), numSamples);
        else
            juce::FloatVectorOperations::clear(outputs[c], numSamples);
    }
}

void DeviceCallback::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only short messages reach the instrument; system exclusive data is of no use to it.
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;
    midiFifo.write(1).forEach([&](int index) {
        auto& slot = midiQueue[index];
        std::memcpy(slot.bytes, message.getRawData(), static_cast<size_t>(size));
        slot.size = size;
    });
}
} // namespace quelto
