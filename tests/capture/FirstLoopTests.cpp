/*
 * Checks how a first loop is cut from recorded input: planStart and planStop turn a press into a
 * frame, and buildTake turns the span between two frames into a riff with a tempo and bars. The
 * planning tests compare exact frames at 48000 per second. The building tests fill a rig first and
 * then cut spans set by hand, so they don't depend on the planning.
 */
#include "CaptureRig.h"

#include "capture/FirstLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quelto;
using namespace quelto::first_loop;

namespace
{
float tone(uint64_t position)
{
    return 0.4f * std::sin(float(position) * 0.05f);
}

StopPlan span(uint64_t start, uint64_t end)
{
    StopPlan plan;
    plan.startFrame = start;
    plan.endFrame = end;
    return plan;
}
} // namespace

TEST(FirstLoop, StartIsSetBackByLatencyBlockAndClientDelay)
{
    struct Case
    {
        uint64_t anchor;
        double delayMs; // how long ago the client stamped the press; NAN: no stamp
        int64_t shift;
        const char* delayText;
    };
    const double now = 1.0e12;
    // Without a usable stamp the shift is 336 + 512 (the block) = 848. A stamp 20 ms old is 960
    // frames, and 336 + 960 = 1296: the measured delay takes the place of the block and isn't
    // added to it.
    for (const auto& c :
         {Case{96000, NAN, 848, ", deltaMsUsed: 0"}, Case{96000, 20.0, 1296, ", deltaMsUsed: 20"},
          Case{96000, 0.0, 848, " (skew discarded)"}, Case{96000, 500.0, 848, " (skew discarded)"},
          Case{96000, -30.0, 848, " (skew discarded)"}, Case{500, NAN, 848, ", deltaMsUsed: 0"}})
    {
        QueltoAudioState state;
        state.lastBlockSize = 512;
        // A stamp of zero means none was sent; a delay of zero gives a stamp equal to now, which
        // is reported as discarded.
        const double stamp = std::isnan(c.delayMs) ? 0.0 : now - c.delayMs;
        const auto plan = planStart(state, 48000.0, c.anchor, stamp, now);
        EXPECT_EQ(plan.shift, c.shift) << c.delayMs;
        // Frames are unsigned, so an anchor of 500 less a shift of 848 has to stop at 0 instead of
        // wrapping.
        EXPECT_EQ(plan.startFrame, c.anchor > uint64_t(c.shift) ? c.anchor - uint64_t(c.shift) : 0u);
        EXPECT_TRUE(describe(plan).contains(c.delayText)) << describe(plan);
    }
    QueltoAudioState state;
    state.inputLatencySamples = 100;
    EXPECT_EQ(planStart(state, 48000.0, 96000, 0.0, now).shift, 336 + 100);
    EXPECT_EQ(describe(planStart(state, 48000.0, 96000, 0.0, now)),
              "START -> anchorFrame: 96000, deltaMsRaw: 0, deltaMsUsed: 0, totalShift: 436, finalStartFrame: "
              "95564");
}

TEST(FirstLoop, StopWithoutAnAnchorEndsNowAndIgnoresTheStamp)
{
    CaptureRig rig;
    rig.write(48000, tone);
    rig.state.firstLoopStartFrame = 1000;
    rig.state.inputLatencySamples = 300; // not part of the stop
    const auto plan = planStop(rig.state, 48000.0, rig.players[0], 0, 1.0e12 - 20.0, 1.0e12);
    EXPECT_EQ(plan.endFrame, 48000u);
    EXPECT_EQ(plan.delay.skewSamples, 0);
    EXPECT_EQ(plan.loopFrames(), 47000u);
    // With an anchor the end moves back by 336, but not by the 300 of input latency, which
    // planStart would add.
    const auto anchored = planStop(rig.state, 48000.0, rig.players[0], 40000, 0.0, 1.0e12);
    EXPECT_EQ(anchored.endFrame, 40000u - 336u);
}

TEST(FirstLoop, TheSpanSetsTempoAndBars)
{
    CaptureRig rig;
    rig.write(11 * 48000, tone);
    const auto eight = buildTake(rig.sources, rig.state, {}, 1, span(48000, 48000 + 8 * 48000), 0);
    ASSERT_TRUE(eight.has_value());
    EXPECT_DOUBLE_EQ(eight->tempo.bpm, 120.0);
    EXPECT_EQ(eight->riff.bars, 4.0f);
    EXPECT_EQ(eight->riff.layers, 1);
    EXPECT_EQ(eight->riff.layerBuffers[0].getNumSamples(), 8 * 48000);
    EXPECT_EQ(eight->riff.layerPlayerIds, std::vector<int32_t>{1});
    EXPECT_EQ(eight->riff.gains.size(), 8u);
    EXPECT_FALSE(eight->riff.layerMuted[0]);
    EXPECT_EQ(eight->riff.layerFaderLevels[0], 1.0f);

    // 124800 frames are 2.6 s; taken as one bar of four beats, that is 240 / 2.6 = 92.3077 bpm.
    const auto odd = buildTake(rig.sources, rig.state, {true, false, true}, 1, span(0, 124800), 0);
    EXPECT_NEAR(odd->riff.bpm, 92.3077, 1e-3);
    EXPECT_EQ(odd->riff.bars, 1.0f);
    EXPECT_TRUE(odd->riff.layerDucked[0]); // the first riff inherits layer 0's pump
    EXPECT_TRUE(odd->riff.layerVolumeTouched[0]);
}

TEST(FirstLoop, EmptyOrImpossibleSpansBuildNothingAndSilenceBuildsAnEmptyRiff)
{
    CaptureRig rig;
    rig.write(96000, [](uint64_t) { return 0.0f; });
    EXPECT_FALSE(buildTake(rig.sources, rig.state, {}, 1, span(5000, 5000), 0).has_value());
    EXPECT_FALSE(buildTake(rig.sources, rig.state, {}, 1, span(9000, 5000), 0).has_value());
    EXPECT_FALSE(
        buildTake(rig.sources, rig.state, {}, 1, span(0, 13 * 48000), 0).has_value()); // longer than held
    EXPECT_FALSE(buildTake(rig.sources, rig.state, {}, 7, span(0, 96000), 0).has_value());

    // Silence isn't a failure: the span still sets the tempo, and a riff without layers comes
    // back, where the cases above give no value.
    const auto silent = buildTake(rig.sources, rig.state, {}, 1, span(0, 96000), 0);
    ASSERT_TRUE(silent.has_value());
    EXPECT_EQ(silent->riff.layers, 0);
    EXPECT_EQ(silent->riff.bars, 0.0f);
    EXPECT_TRUE(silent->riff.layerBuffers.empty());
    EXPECT_DOUBLE_EQ(silent->tempo.bpm, 120.0);
}

TEST(FirstLoop, ALoopPlayedOnTheDrumPadsKeepsItsDrums)
{
    CaptureRig rig;
    // The first source is silent and the second has a burst every 12000 frames, eight in the loop,
    // so the layers can come only from the drums.
    rig.write(
        2 * 96000, [](uint64_t) { return 0.0f; }, [](uint64_t p) { return (p % 12000) < 100 ? 0.6f : 0.0f; });
    rig.hits.pushEvent(150000, 36, 110);
    // The trigger is 100 ms old by the same clock that buildTake is given below.
    rig.state.drumSlotLastTriggerMs[0] = juce::Time::getMillisecondCounter() - 100;

    const auto take =
        buildTake(rig.sources, rig.state, {}, 1, span(96000, 2 * 96000), juce::Time::getMillisecondCounter());
    ASSERT_TRUE(take.has_value());
    EXPECT_TRUE(take->drumContext);
    EXPECT_EQ(take->riff.layers, 2);
    EXPECT_EQ(take->riff.categoryOf(0), InstrumentCategory::Kick);
    EXPECT_EQ(take->riff.categoryOf(1), InstrumentCategory::Drums);
    EXPECT_EQ(take->riff.originOf(1), ClassificationOrigin::Explicit);
    EXPECT_EQ(take->riff.bars, 1.0f);
}
