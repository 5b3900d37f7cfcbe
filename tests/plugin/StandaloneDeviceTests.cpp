// The standalone application's device as the processor sees it when it prepares.
#include "core/StandaloneDevice.h"
#include "plugin/QueltoAudioProcessor.h"
#include "support/Instrument.h"

#include <juce_audio_plugin_client/detail/juce_CreatePluginFilter.h>

#include <gtest/gtest.h>

namespace
{
// The two values differ, so an input and an output latency that were swapped on the way would be
// noticed.
constexpr int inputLatency = 312;
constexpr int outputLatency = 197;
} // namespace

TEST(StandaloneDevice, PrepareTakesTheDevicesLatenciesOnlyWhenTheApplicationHasADevice)
{
    juce::AudioDeviceManager devices;
    auto type = quelto::test::makeTestDeviceType({inputLatency, outputLatency});
    const auto typeName = type->getTypeName();
    devices.addAudioDeviceType(std::move(type));
    devices.setCurrentAudioDeviceType(typeName, true);
    // The device must be open before the loop, because the first case expects its latencies. An
    // empty string from initialise means success.
    ASSERT_TRUE(devices.initialise(2, 2, nullptr, false).isEmpty());
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);

    struct Case
    {
        const char* what;
        juce::AudioProcessor::WrapperType wrapper;
        juce::AudioDeviceManager* manager;
        int input, output;
    };
    // The last case keeps the device manager set, so its zeros can come only from the wrapper
    // type; the second keeps the wrapper type and takes the manager away.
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
        // No case expects -1, so a pass proves that prepareToPlay wrote both fields, even where it
        // wrote zeros.
        state.inputLatencySamples = -1; // whatever was there before
        state.outputLatencySamples = -1;
        processor->prepareToPlay(48000.0, 256);
        EXPECT_EQ(state.inputLatencySamples.load(), c.input);
        EXPECT_EQ(state.outputLatencySamples.load(), c.output);
        processor->releaseResources();
    }
    // The manager is local to this test, and the global pointer would dangle once it is gone.
    gStandaloneDeviceManager = nullptr;
}
