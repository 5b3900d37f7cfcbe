/*
 * Calls the server's slots directly, as a client's command would, and reads the result from the
 * shared state, the saved scene or the engine. The values sent are mostly out of range, misspelt
 * or not finite, to pin down whether a slot clamps, ignores, falls back or throws. Several tests
 * run a table of cases on one rig, so a row's expected value can depend on the rows before it. The
 * transport tests record or play through the rig and settle posted steps before reading.
 */
#include "BindingsRig.h"

#include "core/scene/StudioScene.h"

#include <gtest/gtest.h>

#include <limits>

// The definition behind the pointer that other tests assign. Null means that no standalone device
// manager exists; a test that sets it puts null back afterwards.
juce::AudioDeviceManager* gStandaloneDeviceManager = nullptr;

namespace
{
// Loads the scene anew on each call, so a check against it shows that the setting was saved and
// not just held in the live state.
quelto::StudioScene activeScene()
{
    return quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
}
} // namespace

TEST(EngineBindings, TempoFromOutsideIsCheckedAndClamped)
{
    BindingsRig rig;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double sent, expected;
    };
    // The rows build on each other. 97 is set first, and 0 and -40 leave it alone, while 5000 is
    // clamped to 999. The tempo is then already 999, so the NaN, 1e39 and infinity rows require
    // that it stays there. 5 is positive and is raised to the lower limit of 20.
    for (auto [sent, expected] :
         {Case{97.0, 97.0}, Case{0.0, 97.0}, Case{-40.0, 97.0}, Case{5000.0, 999.0},
          Case{std::nan(""), 999.0}, Case{1e39, 999.0}, Case{inf, 999.0}, Case{5.0, 20.0}})
    {
        rig.server.onSetBpm(sent);
        EXPECT_EQ(rig.state.bpm.load(), expected) << sent;
    }
}

TEST(EngineBindings, KeyScaleChannelsAndFocusAreKeptInRangeAndWrittenThrough)
{
    BindingsRig rig;
    auto& s = rig.server;
    auto& state = rig.state;

    // rootNote keeps the number as sent, while keyRoot and the scene get it clamped: 14 becomes
    // 11, the last of twelve keys. The scale below follows the same pattern, with -2 raised to 0.
    s.onSetKey(14);
    EXPECT_EQ(state.rootNote.load(), 14);
    EXPECT_EQ(state.keyRoot.load(), 11);
    EXPECT_EQ(activeScene().keyRoot, 11);
    s.onSetScale(-2);
    EXPECT_EQ(state.scaleIndex.load(), -2);
    EXPECT_EQ(state.keyScale.load(), 0);
    EXPECT_EQ(activeScene().keyScale, 0);

    s.onSetMidiChannel("synths", 5);
    EXPECT_EQ(state.midiChannelSynth.load(), 2);
    s.onSetMidiChannel("bass", 0);
    EXPECT_EQ(state.midiChannelBass.load(), 1);
    EXPECT_EQ(activeScene().midiChannelBass, 1);
    s.onSetMidiRoutingMode(7);
    EXPECT_EQ(activeScene().midiRoutingMode, 1);

    struct Focus
    {
        const char* target;
        int focus;
    };
    // Names are matched by case. "Drums" comes right after "drums" has set 1, so the expected 0
    // shows that an unknown name resets the focus and does not leave it as it was.
    for (auto [target, focus] : {Focus{"synths", 2}, Focus{"drums", 1}, Focus{"Drums", 0}, Focus{"bass", 3}})
    {
        s.onSetUiFocus(target);
        EXPECT_EQ(state.uiFocusTarget.load(), focus) << target;
    }
}

TEST(EngineBindings, SettingsClampWhereTheProtocolSays)
{
    BindingsRig rig;
    auto& s = rig.server;
    auto& state = rig.state;
    struct Case
    {
        const char* what;
        std::function<void()> send;
        std::function<int()> read;
        int expected;
    };
    // Order matters here as well. "timeStretch" follows the exact name, so 0 is a fallback and not
    // a leftover. The theme keeps the low 24 bits and forces full alpha: #12345678 becomes
    // 0xFF345678. The short colour that follows is ignored, so its row expects the same value
    // again.
    const std::vector<Case> cases = {
        {"latency high", [&] { s.onSetFirstLoopLatency(2500); },
         [&] { return state.firstLoopLatencyMs.load(); }, 1000},
        {"latency low", [&] { s.onSetFirstLoopLatency(-5); }, [&] { return state.firstLoopLatencyMs.load(); },
         0},
        {"drum threshold low", [&] { s.onSetDrumConsolidateThreshold(1); },
         [&] { return state.drumConsolidateThreshold.load(); }, 2},
        {"drum threshold high", [&] { s.onSetDrumConsolidateThreshold(9); },
         [&] { return activeScene().drumConsolidateThreshold; }, 6},
        {"bass threshold", [&] { s.onSetBassConsolidateThreshold(4); },
         [&] { return activeScene().bassConsolidateThreshold; }, 4},
        {"mode exact", [&] { s.onSetPlaybackMode("timestretch"); }, [&] { return state.playbackMode.load(); },
         1},
        {"mode capital", [&] { s.onSetPlaybackMode("timeStretch"); },
         [&] { return state.playbackMode.load(); }, 0},
        {"theme", [&] { s.onSetThemeColor("#12345678"); }, [&] { return (int)state.themeColor.load(); },
         (int)0xFF345678},
        {"theme too short", [&] { s.onSetThemeColor("#abc"); }, [&] { return (int)state.themeColor.load(); },
         (int)0xFF345678},
    };
    for (const auto& c : cases)
    {
        c.send();
        EXPECT_EQ(c.read(), c.expected) << c.what;
    }
    // Text of the right length without hex digits throws out of the slot, and the colour set
    // earlier must survive it.
    EXPECT_ANY_THROW(s.onSetThemeColor("#zzzzzz"));
    EXPECT_EQ(state.themeColor.load(), 0xFF345678u);

    s.onSetSoftClipperEnabled(false, 0);
    EXPECT_FALSE(state.softClipperEnabled.load());
    s.onSetLevelRiderTarget(std::nanf(""), 1);
    EXPECT_TRUE(std::isfinite(state.levelRiderTarget[0].load()));
}

TEST(EngineBindings, PlayPauseFlipsTheStandaloneTransportAndOnlyAsksAHost)
{
    BindingsRig rig;
    rig.state.isVstMode = false;
    rig.server.onPlayPause();
    EXPECT_TRUE(rig.state.isPlaying.load()) << "no editor needed";
    rig.server.onPlayPause();
    EXPECT_FALSE(rig.state.isPlaying.load());

    rig.state.isVstMode = true;
    rig.server.onPlayPause();
    EXPECT_FALSE(rig.state.isPlaying.load()) << "in a host the engine follows the host's transport";
}

TEST(EngineBindings, StopTransportAndClearEndsStoppedArmedAndOnABlankRiff)
{
    BindingsRig rig;
    rig.recordFirstLoop(2.0, [](uint64_t t) { return 0.3f * std::sin(0.01f * float(t)); });
    rig.settle();
    ASSERT_TRUE(rig.state.isPlaying.load());
    // The riff's id is kept so that the check after the clear can tell a new riff from the old
    // one.
    const auto before = rig.playback().getCurrentlyPlayingRiffId();

    rig.server.onStopTransportAndClear();
    rig.settle();
    EXPECT_FALSE(rig.state.isPlaying.load());
    EXPECT_TRUE(rig.state.isRecordFirstLoopMode.load());
    const auto* current = rig.playing();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current->id, before);
    EXPECT_TRUE(current->isSlotFree(0));
}

TEST(EngineBindings, CapturePositionReadsPlayerOneForLowNumbersAndNothingPastSix)
{
    BindingsRig rig;
    rig.play(4800, [](uint64_t) { return 0.1f; });
    const auto written = rig.clock();
    ASSERT_GT(written, 0u);
    // Player numbers start at 1; -1 and 0 read the same position as player 1, while 7 is past the
    // last player and reads 0.
    for (int player : {-1, 0, 1})
        EXPECT_EQ(rig.server.getCapturePosition(player), written) << player;
    EXPECT_EQ(rig.server.getCapturePosition(7), 0u);
}
