/*
 * Runs buildSectionCapture against a CaptureRig that stands in for the recorded audio, the engine
 * state and the drum hits. A test writes a signal, sets the playhead, selection or mixer, and
 * calls capture, which anchors the loop at rig.now(). It then checks the new riff and the report
 * that goes with it: newSlots lists where new takes landed, and moved tells, for each old slot,
 * where its layer or selection went, with -1 for gone.
 */
#include "CaptureRig.h"
#include "LayerAudio.h"

#include "capture/SectionCapture.h"
#include "core/RiffLayerOps.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quelto;

namespace
{
// Four beats of half a second each: 2 s * 48000 = 96000 samples.
constexpr int oneBar = 96000; // 48 kHz, 120 bpm

// Compares absolute values on the first channel. The first of equal peaks wins, and a silent or
// empty buffer gives 0.
int loudestSample(const juce::AudioBuffer<float>& audio)
{
    int best = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs(audio.getSample(0, i)) > std::abs(audio.getSample(0, best)))
            best = i;
    return best;
}

// A riff of `count` one-bar layers, as a capture while it plays would find it.
Riff playingRiff(int count, float value = 0.1f)
{
    Riff riff;
    for (int i = 0; i < count; ++i)
        riff_layers::merge(riff, constant(value, oneBar), 1.0f, 120.0, 1);
    // Matches the rig's rate, so these layers are not resampled during the capture.
    riff.sourceSampleRate = CaptureRig::rate;
    return riff;
}

// Depends on the position alone, so each run records the same signal. The product of the two sines
// stays within 0.3.
float noise(uint64_t position)
{
    return 0.3f * std::sin(float(position) * 0.37f) * std::sin(float(position) * 0.0011f);
}

SectionCapture capture(CaptureRig& rig, Riff working, const LiveMixer& mixer = {}, float bars = 1.0f)
{
    // The last value must come from the same millisecond clock that the drum tests use for their
    // trigger times.
    auto result = buildSectionCapture(std::move(working), mixer, rig.sources, rig.state,
                                      {bars, 1, rig.now(), 4, juce::Time::getMillisecondCounter()});
    // ASSERT cannot be used in a function that returns a value. A refused capture is recorded as a
    // failure and the test goes on with an empty result.
    EXPECT_TRUE(result.has_value());
    return result ? std::move(*result) : SectionCapture{};
}
} // namespace

TEST(SectionCapture, AClickLandsWhereTheBeatGridPutsItAtAnyPhase)
{
    struct Case
    {
        double beatNow; // playhead at the moment of the capture
        int latency;    // one block of input, output and processing
        int clickAge;   // samples before the anchor
    };
    for (const auto& c :
         {Case{0.0, 0, 30000}, Case{1.37, 0, 30000}, Case{3.999, 0, 70000}, Case{17.25, 0, 5000},
          Case{2.5, 512, 60000}, Case{-0.75, 0, 40000}, Case{6.1, 1031, 90000}})
    {
        CaptureRig rig;
        rig.state.playhead = c.beatNow;
        rig.state.lastBlockSize = c.latency;
        // More than two bars are written, and every click is less than one bar old, so it falls
        // inside the captured loop.
        const uint64_t end = 200000;
        const uint64_t click = end - uint64_t(c.clickAge);
        rig.write(int(end), [&](uint64_t p) { return p == click ? 0.8f : 0.0f; });

        const auto result = capture(rig, Riff{});
        ASSERT_EQ(result.riff.layers, 1);
        const auto& loop = result.riff.layerBuffers[0];
        ASSERT_EQ(loop.getNumSamples(), oneBar);

        // At 120 bpm a second is two beats. For beat 2.5, latency 512 and age 60000 this is 2.5 -
        // 2.5 - 0.0213, just before a bar line, and the expected sample becomes 95488.
        const double clickBeat =
            c.beatNow - c.clickAge / CaptureRig::rate * 2.0 - c.latency / CaptureRig::rate * 2.0;
        // fmod keeps the sign of its first argument, so a beat before zero is lifted into the bar:
        // -1.25 becomes 2.75.
        double inBar = std::fmod(clickBeat, 4.0);
        inBar += inBar < 0 ? 4.0 : 0.0;
        // Rounding can reach 96000, which is sample 0 of the loop.
        const int expected = int(std::lround(inBar / 4.0 * oneBar)) % oneBar;
        const int found = loudestSample(loop);
        // Distance is measured around the loop, so samples 95999 and 0 are one apart.
        const int distance = std::min(std::abs(found - expected), oneBar - std::abs(found - expected));
        EXPECT_LE(distance, 2) << "beat " << c.beatNow << " latency " << c.latency;
    }
}

TEST(SectionCapture, TheSeamIsAsSmoothAsTheSoundItJoins)
{
    CaptureRig rig;
    // 440.7 Hz makes 881.4 cycles in a two-second bar. The loop's ends therefore do not meet by
    // themselves, and an untreated seam would jump.
    const double step = 2.0 * juce::MathConstants<double>::pi * 440.7 / CaptureRig::rate;
    rig.write(150000, [&](uint64_t p) { return float(0.5 * std::sin(double(p) * step)); });
    const auto result = capture(rig, Riff{});
    const auto& loop = result.riff.layerBuffers[0];
    // The largest step between neighbouring samples is the yardstick: the step from the last
    // sample back to the first may exceed it by 5 percent at most.
    float interior = 0.0f;
    for (int i = 1; i < loop.getNumSamples(); ++i)
        interior = std::max(interior, std::abs(loop.getSample(0, i) - loop.getSample(0, i - 1)));
    const float wrap = std::abs(loop.getSample(0, 0) - loop.getSample(0, loop.getNumSamples() - 1));
    EXPECT_LE(wrap, interior * 1.05f);
}

TEST(SectionCapture, AnOverdubKeepsWhatIsHeardAndDropsWhatIsMuted)
{
    CaptureRig rig;
    rig.write(150000, noise);
    auto working = playingRiff(3);
    working.layerMuted = {true, false, false}; // muted once, before a panic; playing again now
    LiveMixer mixer;
    mixer.faders.muted[1] = true; // muted now

    const auto result = capture(rig, working, mixer);
    // The live mixer decides, not the stored flags: slot 1 is dropped, slots 0 and 2 continue, and
    // the take fills the gap in slot 1.
    EXPECT_EQ(result.continuingLayers, 2);
    EXPECT_FALSE(result.riff.isSlotFree(0)); // the stored mute of a layer that plays does not drop it
    ASSERT_EQ(result.newSlots, std::vector<int>{1});
    EXPECT_EQ(result.riff.layers, 3);
    EXPECT_EQ(result.riff.name, "Riff 5");
    EXPECT_EQ(result.riff.source, "Microphone");
    EXPECT_NE(result.riff.id, working.id);
    EXPECT_EQ(result.riff.layerFaderLevels.size(), 8u);
    // The take must not inherit the mute of the layer it replaced.
    EXPECT_FALSE(result.riff.layerMuted[1]);
    EXPECT_EQ(result.moved, (HomingPermutation{0, -1, 2, 3, 4, 5, 6, 7})); // slot 1 now holds the take
}

TEST(SectionCapture, AnFxBounceReplacesTheSelectionAndLayersKeepTheirPumpAndReverse)
{
    CaptureRig rig;
    rig.write(150000, noise);
    // This tab together with a selection turns the capture into an FX bounce of slots 0 and 1
    // instead of an added take.
    rig.state.activeTab[0] = 1;
    rig.state.playerSelectedLayers[0] = 0b0011;
    LiveMixer mixer;
    // Pump and reverse are given by old slot and have to travel with their layers. Slot 0 is
    // reversed too, but it goes into the bounce and its flag must not reach the layer that moves
    // into slot 0.
    mixer.pump = {false, false, true, false};
    mixer.reversed = {true, false, false, true};
    auto working = playingRiff(4);
    const auto orderOf3 = working.layerOrder[3];

    const auto result = capture(rig, working, mixer);
    EXPECT_TRUE(result.fxBounce);
    EXPECT_TRUE(result.newSlots.empty());
    EXPECT_EQ(result.riff.source, "FX Bounce");
    ASSERT_EQ(result.riff.numSlots(), 3); // slots 2 and 3 move down, the bounce follows
    EXPECT_EQ(result.riff.layerOrder[1], orderOf3);
    EXPECT_TRUE(result.riff.layerDucked[0]); // the layer from slot 2
    EXPECT_FALSE(result.riff.layerReversed[0]);
    EXPECT_TRUE(result.riff.layerReversed[1]); // the layer from slot 3
    EXPECT_FALSE(result.riff.layerDucked[2]);  // new audio has neither
    EXPECT_FALSE(result.riff.layerReversed[2]);
    EXPECT_EQ(result.moved, (HomingPermutation{-1, -1, 0, 1, 4, 5, 6, 7})); // the bounce took 0 and 1
}

TEST(SectionCapture, ANinthTakeFoldsTheFreeLayersButNeverALockedOne)
{
    CaptureRig rig;
    rig.write(150000, noise);
    auto working = playingRiff(8);
    const auto result = capture(rig, working);
    EXPECT_FALSE(result.droppedTake);
    EXPECT_EQ(result.riff.layers, 2); // the eight summed into one, then the take
    EXPECT_EQ(result.newSlots.size(), 1u);
    // All eight old slots map to the sum, so any entry of moved would name its slot.
    const int sum = result.moved[0];
    // Stops here on a bad slot, because sum is used as an index next.
    ASSERT_GE(sum, 3); // homed out of the rhythm slots
    EXPECT_FALSE(result.riff.isSlotFree(sum));
    HomingPermutation intoTheSum;
    intoTheSum.fill(sum);
    EXPECT_EQ(result.moved, intoTheSum); // each selected layer is selected in the sum

    // capture took working by value, so it still has eight separate layers. Locking them in both
    // the riff and the mixer leaves nothing to fold and no room for the take.
    working.layerLocked.assign(8, true);
    LiveMixer mixer;
    mixer.faders.locked.fill(true);
    const auto locked = capture(rig, working, mixer);
    EXPECT_TRUE(locked.droppedTake);
    EXPECT_EQ(locked.riff.layers, 8);
    EXPECT_TRUE(locked.riff.layerLocked[0]);
    EXPECT_TRUE(locked.newSlots.empty());
}

TEST(SectionCapture, ARiffFromAnotherRateIsResampledNotRelabelled)
{
    CaptureRig rig;
    rig.write(150000, noise);
    Riff working;
    // 88200 samples are two seconds at 44.1 kHz and must become 96000 at 48 kHz. Changing only the
    // rate label would leave this layer shorter than the new take.
    riff_layers::merge(working, constant(0.1f, 88200), 1.0f, 120.0, 1); // one bar at 44.1 kHz
    working.sourceSampleRate = 44100.0;
    working.layerIds = {"ab"};

    const auto result = capture(rig, working);
    EXPECT_EQ(result.riff.sourceSampleRate, 48000.0);
    EXPECT_EQ(result.riff.layerBuffers[0].getNumSamples(), oneBar);
    EXPECT_EQ(result.riff.layerBuffers[1].getNumSamples(), oneBar);
    EXPECT_TRUE(result.riff.layerIds[0].isEmpty()); // new content, new id
}

TEST(SectionCapture, UnusableLengthsCaptureNothing)
{
    CaptureRig rig;
    rig.write(1000, noise);
    // NAN fails every ordered comparison, so a plain test for bars <= 0 lets it through. 1e30 is
    // finite, but its sample count fits no integer type. The builder is called directly because
    // capture() expects a result.
    for (const float bars : {0.0f, -1.0f, NAN, INFINITY, 1e30f})
        EXPECT_FALSE(buildSectionCapture({}, {}, rig.sources, rig.state, {bars, 1, 0, 0, 0}).has_value())
            << bars;
    rig.sources.sampleRate = 0.0;
    // The length is valid here, so the refusal comes from the sample rate alone.
    EXPECT_FALSE(buildSectionCapture({}, {}, rig.sources, rig.state, {1.0f, 1, 0, 0, 0}).has_value());
}

TEST(SectionCapture, SilenceAndOversizedSpansAddNoLayer)
{
    CaptureRig rig;
    rig.write(150000, [](uint64_t) { return 0.0f; });
    const auto silent = capture(rig, playingRiff(2));
    EXPECT_EQ(silent.riff.layers, 2); // the continuing layers still make a new riff
    EXPECT_TRUE(silent.newSlots.empty());

    const auto tooLong = capture(rig, Riff{}, {}, 7.0f); // 14 s does not fit a 12 s buffer
    // A span that does not fit is no refusal: a result still comes back, holding an empty riff of
    // zero bars.
    EXPECT_EQ(tooLong.riff.layers, 0);
    EXPECT_EQ(tooLong.riff.bars, 0.0f);
}

TEST(SectionCapture, DrumPadsAddTheKickAndMainBusesInTheirHomeSlots)
{
    CaptureRig rig;
    // The second signal has a 200-sample burst every 24000 samples, which is one per beat.
    rig.write(150000, noise, [](uint64_t p) { return (p % 24000) < 200 ? 0.7f : 0.0f; });
    // 30000 samples before the anchor lies inside the 96000-sample loop, so the hit counts for
    // this capture.
    rig.hits.pushEvent(rig.now() - 30000, 36, 100);
    rig.state.drumSlotLastTriggerMs[0] = juce::Time::getMillisecondCounter() - 500;

    const auto result = capture(rig, playingRiff(1));
    EXPECT_TRUE(result.drumContext);
    // The playing layer, the kick bus, the main bus and the take. Kick and Drums own slots 0 and
    // 1, so the playing layer has to leave slot 0.
    ASSERT_EQ(result.riff.layers, 4);
    EXPECT_EQ(result.riff.categoryOf(0), InstrumentCategory::Kick);
    EXPECT_EQ(result.riff.originOf(0), ClassificationOrigin::Explicit);
    EXPECT_EQ(result.riff.categoryOf(1), InstrumentCategory::Drums);
    EXPECT_EQ(result.newSlots.size(), 3u);
    for (const int s : result.newSlots)
        EXPECT_FALSE(result.riff.isSlotFree(s)) << s;

    // Drums played earlier but not within the loop: no bus layers, and the loop stays as captured.
    CaptureRig late;
    late.write(150000, noise);
    late.state.drumSlotLastTriggerMs[0] = juce::Time::getMillisecondCounter() - 500;
    const auto noHits = capture(late, playingRiff(1));
    // The recent trigger alone sets drumContext. With no hit pushed, only the take joins the
    // playing layer.
    EXPECT_TRUE(noHits.drumContext);
    EXPECT_EQ(noHits.riff.layers, 2);
}
