/*
 * Checks how controller notes turn into actions, by pressing notes on a lanes object wired to a
 * real engine and state. Some notes change atomics inside the call itself, while others wait in a
 * bounded queue until drainSlowLane() applies them and returns how many it took. Section lengths
 * and section triggers pass through hooks, which the fixture replaces with a fixed list and a
 * recorder.
 */
#include "plugin/ControllerLanes.h"

#include <gtest/gtest.h>

using namespace quelto;

namespace
{
struct Rig
{
    // Declaration order matters: the engine is built from state and history, and the lanes from
    // state and engine, so each must come after what it is given.
    QueltoAudioState state;
    RiffHistory history;
    QueltoAudioEngine engine{state, history};
    ControllerLanes lanes{state, engine};
    std::vector<std::pair<float, uint64_t>> sections;

    Rig()
    {
        engine.prepareToPlay(480, 48000.0);
        lanes.hooks.activeLengths = [] { return std::vector<float>{8, 4, 2, 1, 0.5f, 0.25f}; };
        lanes.hooks.triggerSection = [this](float bars, int, uint64_t anchor) {
            // Records the call instead of capturing audio; the lambda holds this, so a Rig must
            // not be copied or moved.
            sections.emplace_back(bars, anchor);
        };
    }

    void press(int note) { lanes.controllerNote(note, 100, true); }
    void release(int note) { lanes.controllerNote(note, 0, false); }
};
} // namespace

TEST(ControllerLanes, FastActionsActWithinTheBlock)
{
    Rig rig;
    auto& loop = rig.engine.getLoopFx();
    // Nothing is drained in this test, so an action that went to the queue would fail the check
    // after it.
    rig.press(81);
    EXPECT_EQ(loop.repeatDivision.load(), 2);
    rig.release(81);
    EXPECT_EQ(loop.repeatDivision.load(), 0);

    rig.press(56);
    EXPECT_FALSE(rig.engine.getPlayback().kickDucker.enabled.load());
    // Unlike 81, whose release returns the division to 0, releasing 57 leaves its switch on.
    rig.press(57);
    rig.release(57);
    EXPECT_TRUE(rig.engine.getPlayback().kickDucker.enabled.load());

    rig.press(84);
    EXPECT_TRUE(rig.engine.getPlayback().mixerMuted[0].load());
    rig.release(84); // only presses flip
    EXPECT_TRUE(rig.engine.getPlayback().mixerMuted[0].load());
    rig.press(77);
    EXPECT_TRUE(loop.lowPass.load());
    rig.press(59);
    EXPECT_TRUE(rig.state.arpEnabled.load());
}

TEST(ControllerLanes, SlowActionsWaitForTheMessageThread)
{
    Rig rig;
    rig.state.reverb[0].active = true;
    rig.press(60);
    EXPECT_TRUE(rig.state.reverb[0].active.load()); // queued, not yet applied
    rig.release(60);                                // releases of other notes are not queued
    EXPECT_EQ(rig.lanes.drainSlowLane(), 1);
    EXPECT_FALSE(rig.state.reverb[0].active.load());

    rig.state.choir[0].active = true;
    rig.press(88); // one of the four on: all four off
    rig.lanes.drainSlowLane();
    EXPECT_FALSE(rig.state.choir[0].active || rig.state.reverb[0].active || rig.state.chorus[0].active ||
                 rig.state.autotune[0].active);
    rig.press(88); // none on: all four on
    rig.lanes.drainSlowLane();
    EXPECT_TRUE(rig.state.choir[0].active && rig.state.reverb[0].active && rig.state.chorus[0].active &&
                rig.state.autotune[0].active);
}

TEST(ControllerLanes, SectionNotesCaptureTheirLengthsOfPlayerOne)
{
    Rig rig;
    rig.engine.preparePlayerSlot(0);
    rig.state.playerSlotActive[0] = true;
    juce::AudioBuffer<float> io(2, 480);
    io.clear();
    rig.engine.process(juce::AudioSourceChannelInfo(&io, 0, 480), {});
    // Notes 72, 68 and 71 pick entries 0, 2 and 5 of the fixture's list: 8, 2 and 0.25 bars.
    for (int note : {72, 68, 71})
        rig.press(note);
    rig.lanes.drainSlowLane();
    // Stops the test here on a wrong count, since the lines below index the vector.
    ASSERT_EQ(rig.sections.size(), 3u);
    EXPECT_FLOAT_EQ(rig.sections[0].first, 8.0f);
    EXPECT_FLOAT_EQ(rig.sections[1].first, 2.0f);
    EXPECT_FLOAT_EQ(rig.sections[2].first, 0.25f);
    EXPECT_GT(rig.sections[0].second, 0u);
}

TEST(ControllerLanes, AFullRingDropsNewEvents)
{
    Rig rig;
    // No drain runs between presses, so of 70 events 64 are kept and 6 are lost.
    for (int i = 0; i < 70; ++i)
        rig.press(55);
    EXPECT_EQ(rig.lanes.drainSlowLane(), 64);
}
