/*
 * Checks mixer and performance commands, and the data that getters hand to a client, by calling
 * the server's slots directly. Values are placed in the engine, the state, the saved scene or an
 * invented sound card, then read back through the bindings. TestCards gives TestCard objects to a
 * real JUCE device manager, so the standalone path runs without hardware; elsewhere
 * gStandaloneDeviceManager stays null and the bindings answer as they do in a host. Device and
 * player changes are read back after settle(), because the work may be posted to the message loop.
 */
#include "BindingsRig.h"

#include "core/scene/StudioScene.h"
#include "core/StandaloneDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

TEST(MixerBindings, FaderTouchMuteAndUncheckedNumbers)
{
    BindingsRig rig;
    auto& s = rig.server;
    auto& playback = rig.playback();
    s.onSetVolume(2, 0.5f);
    EXPECT_FLOAT_EQ(playback.mixerVolumes[2].load(), 0.5f);
    EXPECT_TRUE(playback.mixerVolumeTouched[2].load());
    s.onMuteChannel(2, true);
    EXPECT_FALSE(playback.mixerVolumeTouched[2].load()) << "muting clears the touch";
    // NaN is dropped and the fader stays at 0.5. Layers run from 0 to 7, so 9 below falls outside
    // the mixer.
    s.onSetVolume(2, std::nanf(""));
    EXPECT_FLOAT_EQ(playback.mixerVolumes[2].load(), 0.5f);
    s.onSetVolume(9, 0.1f); // no such layer: nothing, and no crash

    const auto volumes = s.getLayerVolumes();
    ASSERT_EQ(volumes.size(), 8u);
    EXPECT_FLOAT_EQ(volumes[2], 0.5f);
    EXPECT_TRUE(s.getLayerMuted()[2]);
}

TEST(MixerBindings, DuckSetStoresItsParameterAndAlwaysRefreshesTheMirror)
{
    BindingsRig rig;
    auto& ducker = rig.playback().kickDucker;
    struct Case
    {
        int param;
        float value;
    };
    // The parameter number picks the field, and the float is converted to that field's type: 0.7
    // for parameter 6 is stored as 1, parameter 8 keeps -18 as it is, and 0.2 for parameter 0
    // switches ducking off.
    for (auto [param, value] : {Case{6, 0.7f}, Case{8, -18.0f}, Case{0, 0.2f}})
        rig.server.onDuckSet(param, value);
    EXPECT_EQ(ducker.bassShape.load(), 1);
    EXPECT_FLOAT_EQ(ducker.thresholdDb.load(), -18.0f);
    EXPECT_FALSE(ducker.enabled.load());
    EXPECT_EQ(rig.state.duckBassShape.load(), 1);
    EXPECT_FLOAT_EQ(rig.state.duckThresholdDb.load(), -18.0f);
    EXPECT_FALSE(rig.state.duckingEnabled.load());

    ducker.attackMs = 9.0f; // changed behind the bindings' back
    rig.server.onDuckSet(9, 1.0f);
    EXPECT_FLOAT_EQ(rig.state.duckAttackMs.load(), 9.0f) << "an unknown parameter still refreshes the mirror";
}

TEST(MixerBindings, SectionLengthsKeepOnlyUsableBars)
{
    BindingsRig rig;
    // NaN and the negative length are dropped, and the rest keep their order. A fraction of a bar
    // such as 0.25 is allowed.
    rig.server.onSetLengths({8.0f, std::nanf(""), -1.0f, 3.0f, 0.25f});
    EXPECT_EQ(rig.server.getActiveLengths(), (std::vector<float>{8.0f, 3.0f, 0.25f}));
}

TEST(DataFetch, HistoryStripsCoverTheSectionsThatACaptureWouldTake)
{
    BindingsRig rig; // 48 kHz, 120 BPM: 96000 samples per bar
    rig.play(300000, [](uint64_t) { return 0.5f; });
    // A section reaches from its own length back up to the next length, and the last one ends at
    // the present. 300000 samples are 3.125 bars, so the section from eight to four bars ago has
    // nothing to show. The one from four to two bars ago is partly recorded and still gets its
    // full 200 points.
    rig.server.onSetLengths({8.0f, 4.0f, 2.0f, 1.0f});
    const auto strips = rig.server.getRetroWaveform();
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_TRUE(strips[0].empty()) << "eight to four bars ago lies before the recorded history";
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(strips[i].size(), 200u) << i;

    const auto players = rig.server.getAllPlayerRetroWaveforms();
    ASSERT_EQ(players.size(), 6u);
    // The strips for single players have 80 points, against 200 for the main ones.
    EXPECT_EQ(players[0][3].size(), 80u);
    ASSERT_EQ(players[4].size(), 4u) << "an inactive player still has one strip per length";
    EXPECT_TRUE(players[4][3].empty());
    EXPECT_EQ(rig.server.getDrumRetroWaveforms().size(), 2u);

    // A section longer than the buffer shows what the buffer holds of it.
    rig.server.onSetLengths({3.0e7f, 1.0f});
    const auto longest = rig.server.getRetroWaveform().at(0);
    ASSERT_EQ(longest.size(), 200u);
    EXPECT_NEAR(*std::max_element(longest.begin(), longest.end()), 0.5f, 1e-6f);
}

TEST(DataFetch, HostedDeviceAndInputsAndAnUnknownRiffsPeaks)
{
    BindingsRig rig;
    const auto info = rig.server.getAudioDeviceInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getProperty("currentType").toString(), "Host Managed");
    EXPECT_EQ((double)info->getProperty("currentSampleRate"), 48000.0);
    EXPECT_EQ(info->getProperty("availableBufferSizes").size(), 1);
    // Equal pointers show that the second call built no new description.
    EXPECT_EQ(rig.server.getAudioDeviceInfo().get(), info.get()) << "served from the cache";

    const auto inputs = rig.server.getAvailableInputs();
    ASSERT_EQ(inputs.size(), 8);
    // Entry 7 is the eighth pair, made of channels 2 * 8 - 1 = 15 and 2 * 8 = 16.
    EXPECT_EQ(inputs[7]["id"].toString(), "stereo_8");
    EXPECT_EQ(inputs[7]["name"].toString(), "Stereo 15-16");

    EXPECT_TRUE(rig.server.getRiffWaveformPeaks(juce::Uuid()).empty());
    // The empty function throws when it is called, and the exception passes through withRiffs to
    // the caller.
    EXPECT_THROW(rig.server.withRiffs({}), std::bad_function_call);
    EXPECT_TRUE(rig.history.lock.tryEnter()) << "the lock is free again";
    rig.history.lock.exit();
}

namespace
{
// A sound card that is never there: it opens at any rate and size it offers and runs no callback.
class TestCard : public juce::AudioIODevice
{
public:
    explicit TestCard(const juce::String& name) : AudioIODevice(name, "Test cards") {}
    juce::StringArray getOutputChannelNames() override { return {"Out 1", "Out 2"}; }
    // An odd number of inputs, so that one channel has no partner for a stereo pair.
    juce::StringArray getInputChannelNames() override { return {"Mic", "Guitar", "Keys"}; }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0}; }
    // 4096 is offered here but does not appear in the sizes that the bindings report to the
    // client.
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 4096}; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate,
                      int size) override
    {
        // Takes over whatever is asked for, so the manager later reads back the exact rate, size
        // and channels. An empty string tells JUCE that the device opened.
        activeInputs = inputs, activeOutputs = outputs, sampleRate = rate, bufferSize = size, opened = true;
        return {};
    }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 256;
    bool opened = false, playing = false;
};

// The device type that makes the cards. Both lists of names, for inputs and for outputs, hold the
// same two cards, and the first is the default.
class TestCards : public juce::AudioIODeviceType
{
public:
    TestCards() : AudioIODeviceType("Test cards") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool) const override { return {"Card A", "Card B"}; }
    int getDefaultDeviceIndex(bool) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        // Devices are found by name, which works because createDevice names the card after the
        // entry it was made for. Null gives -1, as a name not in the list does.
        return device == nullptr ? -1 : getDeviceNames(true).indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        // The caller owns the new device. The output's name wins when both are given, so a change
        // of output shows in the name of the current device.
        return new TestCard(output.isNotEmpty() ? output : input);
    }
};
} // namespace

// The standalone application describes its own device, offers its channels as inputs, and changes its
// setup when a client asks; the plug-in's bindings run with no device at all.
TEST(DataFetch, TheStandaloneDeviceIsDescribedAndSetUpFromTheClient)
{
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType(std::make_unique<TestCards>());
    devices.setCurrentAudioDeviceType("Test cards", true);
    // Opens three inputs and two outputs with no saved setup; an empty result means success.
    ASSERT_EQ(devices.initialise(3, 2, nullptr, false), "");
    ASSERT_NE(devices.getCurrentAudioDevice(), nullptr);
    gStandaloneDeviceManager = &devices;
    {
        BindingsRig rig;
        auto& s = rig.server;
        const auto info = s.getAudioDeviceInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getProperty("currentType").toString(), "Test cards");
        EXPECT_EQ(info->getProperty("currentOutput").toString(), "Card A");
        EXPECT_EQ(juce::JSON::toString(info->getProperty("availableSampleRates"), true),
                  "[44100.0, 48000.0]");
        EXPECT_EQ(juce::JSON::toString(info->getProperty("availableBufferSizes"), true), "[64, 128, 256]");
        // Two entries match the names of the cards, not the three channels of the open one.
        // Channels are listed by getAvailableInputs instead.
        EXPECT_EQ(info->getProperty("availableInputs").size(), 2);

        juce::StringArray inputs;
        for (const auto& input : s.getAvailableInputs())
            inputs.add(input["id"].toString() + "=" + input["name"].toString());
        // Three mono inputs but one pair: Keys has no neighbour to form a second.
        EXPECT_EQ(inputs.joinIntoString("|"), "mono_1=Mic|mono_2=Guitar|mono_3=Keys|stereo_1=Mic / Guitar");

        const auto scenes = s.getStudioScenes();
        ASSERT_FALSE(scenes.isEmpty());
        EXPECT_EQ(scenes[0]["deviceName"].toString(), "Card A");
        EXPECT_TRUE(bool(scenes[0]["deviceDetected"]));

        s.onSetSampleRate(44100.0);
        // NaN must not undo the 44100 set just before.
        s.onSetSampleRate(std::nan(""));
        s.onSetBufferSize(128);
        s.onSetOutputDevice("Card B");
        rig.settle();
        // The three changes add up: the rate has to survive the later changes of buffer size and
        // output, so a step that started from an old setup would show here.
        const auto setup = devices.getAudioDeviceSetup();
        EXPECT_EQ(setup.sampleRate, 44100.0);
        EXPECT_EQ(setup.bufferSize, 128);
        EXPECT_EQ(setup.outputDeviceName, "Card B");
        EXPECT_EQ(devices.getCurrentAudioDevice()->getName(), "Card B");
    }
    gStandaloneDeviceManager = nullptr;
}

TEST(DataFetch, PlayerListIsCachedUntilAPlayerCommand)
{
    BindingsRig rig;
    const auto first = rig.server.getPlayers();
    ASSERT_FALSE(first.isEmpty());
    auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    // Saves the new name straight to the scene, past the bindings, so nothing tells their cache
    // that it is stale.
    scene.players.front().name = "Renamed behind the cache";
    scene.save();
    EXPECT_EQ(rig.server.getPlayers()[0]["name"], first[0]["name"]) << "within two seconds the cache answers";

    // A player command drops the cached list, so the new name shows without waiting for the two
    // seconds to pass.
    rig.server.onUpdatePlayerName(1, "Ana");
    rig.settle();
    EXPECT_EQ(rig.server.getPlayers()[0]["name"].toString(), "Ana");
}

TEST(MixerBindings, PerformanceTogglesAndKnobsReadBackThroughTheGetters)
{
    BindingsRig rig;
    auto& s = rig.server;
    s.onPerfHighPass(true);
    s.onPerfReverse(true);
    EXPECT_TRUE(s.getPerfHighPass());
    EXPECT_FALSE(s.getPerfLowPass());
    EXPECT_TRUE(s.getPerfReverse());
    struct Case
    {
        int sent, stored;
    };
    // Divisions are clamped to 0 through 3: 7 becomes 3, -2 becomes 0, and 2 stays.
    for (auto [sent, stored] : {Case{7, 3}, Case{-2, 0}, Case{2, 2}})
    {
        s.onPerfRepeat(sent);
        EXPECT_EQ(s.getPerfRepeatDivision(), stored) << sent;
    }

    // The value goes straight into the effect's parameters, and the knob getters find it through
    // lastTouchedPad.
    rig.engine->getMegaFx().slotParameters[5].values[2] = 0.75f;
    rig.state.lastTouchedPad = 5;
    ASSERT_EQ(s.getModKnobValues().size(), 8u);
    EXPECT_FLOAT_EQ(s.getModKnobValues()[2], 0.75f);
    ASSERT_EQ(s.getModKnobLabels().size(), 8u);
    EXPECT_EQ(s.getModKnobLabels()[3], "Wow");
    // Pads run from 0 to 23, so 24 is the first number past the end. Both numbers must give empty
    // lists and not read outside the table.
    for (int pad : {24, -1})
    {
        rig.state.lastTouchedPad = pad;
        EXPECT_TRUE(s.getModKnobValues().empty()) << pad;
        EXPECT_TRUE(s.getModKnobLabels().empty()) << pad;
    }
    // This getter covers all 24 pads whichever was touched last, so pad 5 can be read although
    // lastTouchedPad is now -1.
    const auto all = s.getAllSlotModParams();
    ASSERT_EQ(all.size(), 24u);
    EXPECT_FLOAT_EQ(all[5][2], 0.75f);
}
