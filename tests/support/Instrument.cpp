/*
 * Builds the instrument under test in one of two ways and renders it in whole blocks whenever the
 * test asks. The hosted one passes the work to its host object; the standalone one sets up a JUCE
 * device manager with a device type of its own. That type creates the Device, the manager opens
 * and starts it, and render() pushes blocks through Device::play() to the callback the manager
 * gave it. Both keep a clock in samples, from which the standalone render() places its input.
 */
#include "support/Instrument.h"

#include "core/StandaloneDevice.h"
#include "plugin/QueltoAudioProcessor.h"
#include "plugin/standalone/DeviceCallback.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

namespace quelto::test
{
namespace
{
// The setup, the type's device list and createDevice() must agree on this name, since
// createDevice() turns down any other that is not empty.
const juce::String deviceName = "Test device";
const juce::String deviceTypeName = "Test";

juce::StringArray channelNames()
{
    juce::StringArray names;
    for (int c = 1; c <= Instrument::channels; ++c)
        names.add(juce::String(c));
    return names;
}
} // namespace

const char* nameOf(Path path)
{
    return path == Path::hosted ? "Hosted" : "Standalone";
}

std::unique_ptr<Instrument> Instrument::make(Path path, double sampleRate, int blockSize)
{
    if (path == Path::hosted)
        return std::make_unique<HostedInstrument>(sampleRate, blockSize);
    return std::make_unique<StandaloneInstrument>(sampleRate, blockSize);
}

HostedInstrument::HostedInstrument(double sampleRate, int blockSize) : block(blockSize)
{
    if (host.isLoaded())
        host.prepare(sampleRate, block);
}

// Rounds up to whole blocks, so the result can be longer than asked: 1000 samples with a block of
// 512 become (1000 + 511) / 512 = 2 blocks, or 1024 samples. Without an input function the
// instrument hears silence.
juce::AudioBuffer<float> HostedInstrument::render(int64_t samples, const ChannelInput& input)
{
    auto out = host.render(
        int((samples + block - 1) / block * block), [this](int) { return block; },
        [&](int channel, int64_t at) { return input ? input(channel, at) : 0.0f; });
    clock = host.getSamplesProcessed();
    return out;
}

// Plays when the test renders, at whatever the device manager opened it with.
class StandaloneInstrument::Device : public juce::AudioIODevice
{
public:
    explicit Device(DeviceLatencies latencies)
        : juce::AudioIODevice(deviceName, deviceTypeName), latencies(latencies)
    {
    }
    ~Device() override { stop(); }

    juce::StringArray getOutputChannelNames() override { return channelNames(); }
    juce::StringArray getInputChannelNames() override { return channelNames(); }
    juce::Array<double> getAvailableSampleRates() override
    {
        return {22050.0, 32000.0, 44100.0, 48000.0, 96000.0};
    }
    // The device manager uses a requested size only if it is listed here and otherwise takes the
    // default, so a block size that a test needs must be in this list.
    juce::Array<int> getAvailableBufferSizes() override { return {1, 32, 64, 100, 128, 256, 480, 512, 1024}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double rate,
                      int size) override
    {
        inputs = ins;
        outputs = outs;
        currentRate = rate;
        currentBlock = size;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;
        // The callback is told first and stored after, so play() reaches it only once it has
        // prepared itself.
        newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        // Cleared before the call, so a later stop from close() or the destructor does not tell
        // the callback twice.
        if (auto* stopped = std::exchange(callback, nullptr))
            stopped->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentBlock; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return latencies.output; }
    int getInputLatencyInSamples() override { return latencies.input; }

    // One block of the device's size; false when the device is not running.
    bool play(const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
    {
        if (callback == nullptr)
            return false;
        // Runs on the caller's thread, so the block is finished on return. The sample count comes
        // from `in`, and `out` must be at least as long.
        callback->audioDeviceIOCallbackWithContext(in.getArrayOfReadPointers(), in.getNumChannels(),
                                                   out.getArrayOfWritePointers(), out.getNumChannels(),
                                                   in.getNumSamples(), {});
        return true;
    }

private:
    const DeviceLatencies latencies;
    juce::BigInteger inputs, outputs;
    double currentRate = 48000.0;
    int currentBlock = 512;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

namespace
{
class DeviceType : public juce::AudioIODeviceType
{
public:
    explicit DeviceType(DeviceLatencies latencies)
        : juce::AudioIODeviceType(deviceTypeName), latencies(latencies)
    {
    }
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {deviceName}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        // An empty name is accepted for either side. The caller takes ownership of the device
        // returned.
        if ((output.isNotEmpty() && output != deviceName) || (input.isNotEmpty() && input != deviceName))
            return nullptr;
        return new StandaloneInstrument::Device(latencies);
    }

private:
    const DeviceLatencies latencies;
};
} // namespace

std::unique_ptr<juce::AudioIODeviceType> makeTestDeviceType(DeviceLatencies latencies)
{
    return std::make_unique<DeviceType>(latencies);
}

StandaloneInstrument::StandaloneInstrument(double sampleRate, int blockSize)
    : processor(juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone))
{
    if (processor == nullptr)
    {
        error = "no standalone processor";
        return;
    }
    // As the application starts: the processor, its callback, the published device manager, the device.
    callback = std::make_unique<DeviceCallback>(*processor);
    // There is one such global pointer, so only one StandaloneInstrument should be alive at a
    // time.
    gStandaloneDeviceManager = &devices;
    // Added before the manager needs a type: it lists the machine's own device types only when it
    // has none.
    devices.addAudioDeviceType(makeTestDeviceType());
    devices.setCurrentAudioDeviceType(deviceTypeName, true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = deviceName;
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    // With no saved state and no fallback to a default device, a setup that cannot be opened ends
    // up in `error`.
    error = devices.initialise(channels, channels, nullptr, false, {}, &setup);
    if (error.isEmpty() && devices.getCurrentAudioDevice() == nullptr)
        error = "the test device did not open";
    devices.addAudioCallback(callback.get());
}

StandaloneInstrument::~StandaloneInstrument()
{
    // The callback leaves the manager before the device closes, and it goes before the processor
    // it was built on. It is null when the constructor found no processor.
    if (callback != nullptr)
        devices.removeAudioCallback(callback.get());
    devices.closeAudioDevice();
    gStandaloneDeviceManager = nullptr;
    callback.reset();
    processor.reset();
}

bool StandaloneInstrument::ready() const
{
    return processor != nullptr && error.isEmpty();
}

int StandaloneInstrument::blockSize() const
{
    auto* current = const_cast<juce::AudioDeviceManager&>(devices).getCurrentAudioDevice();
    return current != nullptr ? current->getCurrentBufferSizeSamples() : 0;
}

double StandaloneInstrument::sampleRate() const
{
    auto* current = const_cast<juce::AudioDeviceManager&>(devices).getCurrentAudioDevice();
    return current != nullptr ? current->getCurrentSampleRate() : 0.0;
}

// Needs a processor, so ready() must have returned true.
QueltoAudioState& StandaloneInstrument::state()
{
    return dynamic_cast<QueltoAudioProcessor&>(*processor).getState();
}

juce::AudioBuffer<float> StandaloneInstrument::render(int64_t samples, const ChannelInput& input)
{
    auto* current = dynamic_cast<Device*>(devices.getCurrentAudioDevice());
    // At least 1, because the next line divides by it. With no device open, the loop goes sample
    // by sample and the result is silence. With a block of 480, 1000 samples become 3 blocks, or
    // 1440.
    const int n = std::max(1, blockSize());
    const int64_t total = (samples + n - 1) / n * n;
    juce::AudioBuffer<float> out(channels, int(total));
    out.clear();
    juce::AudioBuffer<float> in(channels, n), played(channels, n);
    for (int64_t done = 0; done < total; done += n)
    {
        // Input is asked for at the running clock and not at `done`, so a second render() goes on
        // where the first one ended.
        fillFromInput(in, input, clock);
        // Cleared for each block, so a channel that the callback leaves untouched is silent
        // instead of repeating the block before.
        played.clear();
        // A device that is not running plays nothing, but its time passes.
        if (current != nullptr && current->play(in, played))
            for (int c = 0; c < channels; ++c)
                out.copyFrom(c, int(done), played, c, 0, n);
        clock += n;
    }
    return out;
}
} // namespace quelto::test
