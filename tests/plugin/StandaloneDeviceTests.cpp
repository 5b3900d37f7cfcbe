// The standalone application's device as the processor sees it when it prepares.
#include "core/StandaloneDevice.h"
#include "plugin/QueltoAudioProcessor.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

namespace
{
constexpr int inputLatency = 312;
constexpr int outputLatency = 197;

// A device that opens at once, never plays, and reports fixed latencies.
class LateDevice : public juce::AudioIODevice
{
public:
    LateDevice() : juce::AudioIODevice("Late", "Late") {}
    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"L", "R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger& ins, const juce::BigInteger& outs, double, int) override
    {
        inputs = ins;
        outputs = outs;
        opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return outputLatency; }
    int getInputLatencyInSamples() override { return inputLatency; }

private:
    juce::BigInteger inputs, outputs;
    bool opened = false;
};

class LateDeviceType : public juce::AudioIODeviceType
{
public:
    LateDeviceType() : juce::AudioIODeviceType("Late") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"Late"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
    {
        return new LateDevice;
    }
};
} // namespace

TEST(StandaloneDevice, PrepareTakesTheDevicesLatenciesOnlyWhenTheApplicationHasADevice)
{
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<LateDeviceType>());
    devices.setCurrentAudioDeviceType("Late", true);
    ASSERT_TRUE(devices.initialise(2, 2, nullptr, false).isEmpty());
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);

    struct Case
    {
        const char* what;
        juce::AudioProcessor::WrapperType wrapper;
        juce::AudioDeviceManager* manager;
        int input, output;
    };
    for (const auto& c : {Case{"the application on its device", juce::AudioProcessor::wrapperType_Standalone,
                               &devices, inputLatency, outputLatency},
                          Case{"the application on its silent clock",
                               juce::AudioProcessor::wrapperType_Standalone, nullptr, 0, 0},
                          Case{"a plug-in host", juce::AudioProcessor::wrapperType_VST3, &devices, 0, 0}})
    {
        SCOPED_TRACE(c.what);
        gStandaloneDeviceManager = c.manager;
        auto processor = juce::createPluginFilterOfType(c.wrapper);
        auto& state = dynamic_cast<QueltoAudioProcessor&>(*processor).getState();
        state.inputLatencySamples = -1; // whatever was there before
        state.outputLatencySamples = -1;
        processor->prepareToPlay(48000.0, 256);
        EXPECT_EQ(state.inputLatencySamples.load(), c.input);
        EXPECT_EQ(state.outputLatencySamples.load(), c.output);
        processor->releaseResources();
    }
    gStandaloneDeviceManager = nullptr;
}
