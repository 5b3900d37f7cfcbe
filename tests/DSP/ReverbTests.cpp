/*
 * Drives the reverbs from outside and judges what comes out: decay time, level, peak, or likeness
 * to a reference signal. The ReverbUnit tests rest on two helpers: preparedUnit prepares the unit,
 * then picks the algorithm and sets known parameter values, and run sends a signal through in
 * place. A test changes single parameters after preparedUnit, because a further call sets them
 * back. The other reverb classes and the pitch shifter are driven directly. Some comparisons are
 * bit for bit, others leave a tolerance.
 */
#include "DSP/reverb/FdnReverbCore.h"
#include "DSP/reverb/GranularPitchShift.h"
#include "DSP/reverb/ReverbUnit.h"

#include "Signals.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

using namespace quelto::dsp;

namespace
{
constexpr double rate = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

// The length must be at least 1, because sample 0 of both sides is written. All that follows it is
// silence, so later output comes from the reverb's own memory.
Stereo impulse(int length)
{
    Stereo s{std::vector<float>(static_cast<size_t>(length), 0.0f),
             std::vector<float>(static_cast<size_t>(length), 0.0f)};
    s.left[0] = s.right[0] = 1.0f;
    return s;
}

// Runs the unit over the signal in place, in blocks of `block`.
void run(ReverbUnit& unit, Stereo& s, int block = 512)
{
    // The last block is cut to what remains: 12000 samples in blocks of 512 make 23 full blocks
    // and one of 224. `block` must not exceed the size the unit was prepared for.
    for (size_t start = 0; start < s.left.size(); start += size_t(block))
    {
        const size_t n = std::min(size_t(block), s.left.size() - start);
        float* channels[] = {s.left.data() + start, s.right.data() + start};
        juce::dsp::AudioBlock<float> b(channels, 2, n);
        unit.process(juce::dsp::ProcessContextReplacing<float>(b));
    }
}

// Hands back the same unit it was given. `block` goes into the JUCE process spec as the largest
// block that may follow. The mix keeps both dry and wet sound, so a test that wants the tail alone
// has to raise it afterwards.
ReverbUnit& preparedUnit(ReverbUnit& unit, int algorithm, double sampleRate = rate, int block = 512)
{
    unit.prepare({sampleRate, juce::uint32(block), 2});
    unit.setAlgorithm(algorithm);
    unit.size = 0.6f;
    unit.mix = 0.51333332f;
    unit.damping = 0.06f;
    unit.width = 1.0f;
    unit.preDelayMs = 0.0f;
    unit.freeze = false;
    return unit;
}
} // namespace

TEST(FdnReverbCore, DecaysAsSetPerBandAndDecorrelatesLeftFromRight)
{
    FdnReverbCore core;
    core.prepare(rate);
    struct Case
    {
        float mid, low;
    };
    for (const Case c : {Case{2.4f, 3.6f}, Case{5.2f, 7.8f}})
    {
        // One core serves both cases, so the tail of the first must be gone before the second is
        // measured.
        core.clear();
        auto p = core.getParameters();
        p.midDecaySeconds = c.mid;
        p.lowDecaySeconds = c.low;
        // Close to the 24 kHz Nyquist limit, so that damping does not shorten the decay in the two
        // measured bands.
        p.dampingHz = 22000.0f;
        p.outputGainDb = 0.0f;
        core.setParameters(p);
        // A tail that falls 60 dB in `low` seconds has fallen 42 dB after 0.7 of them, well past
        // the -25 dB at which the fit ends. For 3.6 s that is about 2.5 s of signal.
        auto s = impulse(int(rate * c.low * 0.7));
        core.process(s.left.data(), s.right.data(), s.left.data(), s.right.data(), int(s.left.size()));
        // The first 4800 samples, 0.1 s, are left out, so the fit sees the settled tail and not
        // its onset.
        const double at1k = signals::reverberationTime(signals::bandPass(s.left, 1000.0, rate), rate, 4800);
        const double at100 = signals::reverberationTime(signals::bandPass(s.left, 100.0, rate), rate, 4800);
        EXPECT_NEAR(at1k / c.mid, 1.0, 0.15) << "1 kHz: " << at1k << " s";
        EXPECT_NEAR(at100 / c.low, 1.0, 0.25) << "100 Hz: " << at100 << " s";
        // Both sides receive the same impulse, so the likeness would be 1 if the network treated
        // them alike. The sign is dropped below because an inverted copy would be just as
        // correlated.
        const double r = signals::correlation(s.left, s.right, 4800, s.left.size());
        EXPECT_LT(std::abs(r), 0.3);
        std::printf("network %.1f s: 1 kHz %.2f s, 100 Hz %.2f s (set %.1f), L/R correlation %.3f\n", c.mid,
                    at1k, at100, c.low, r);
    }
}

TEST(FdnReverbCore, DampingHalvesTheDecayAtItsFrequency)
{
    FdnReverbCore core;
    core.prepare(rate);
    auto p = core.getParameters();
    p.midDecaySeconds = 3.0f;
    p.dampingHz = 3000.0f;
    core.setParameters(p);
    auto s = impulse(int(rate * 2.5));
    core.process(s.left.data(), s.right.data(), s.left.data(), s.right.data(), int(s.left.size()));
    // The decay changes with frequency around the damping point, so the band is narrower here: a Q
    // of 6 passes about 500 Hz around 3 kHz, where the default of 3 would pass 1000 Hz.
    const double at3k = signals::reverberationTime(signals::bandPass(s.left, 3000.0, rate, 6.0), rate, 4800);
    // Half of the 3 s set for the middle band.
    EXPECT_NEAR(at3k, 1.5, 0.3);
}

TEST(ReverbUnit, DiffuseDecaysAsSetWithoutFlutterAndStaysBoundedInFreeze)
{
    ReverbUnit unit;
    for (float size : {0.3f, 0.6f})
    {
        preparedUnit(unit, 1);
        unit.size = size;
        unit.mix = 1.0f; // no dry path
        // Runs from 0.05 s at size 0 to 60 s at size 1 along an exponential curve. Size 0.3 gives
        // (7.94 - 1) * 59.95 / 999 + 0.05, about 0.47 s, and size 0.6 about 3.78 s.
        const double expected =
            0.05 + 59.95 * (std::pow(10.0, 3.0 * size) - 1.0) / 999.0; // the unit's mapping
        // Long enough for both measurements: the tail gets 48 dB of decay, and the constant 0.3 s
        // lets even the short room reach past the 0.6 s where the crest windows end (0.67 s at
        // size 0.3).
        auto s = impulse(int(rate * (0.3 + expected * 0.8)));
        run(unit, s);
        EXPECT_DOUBLE_EQ(unit.getDiffuse().getValue(28), expected);
        const double at1k = signals::reverberationTime(signals::bandPass(s.left, 1000.0, rate), rate, 4800);
        EXPECT_NEAR(at1k / expected, 1.0, 0.2) << "size " << size << ": " << at1k << " s";

        // Flutter would show as separate echoes: the tail must look like noise, window by window.
        double worstCrest = 0.0;
        // Windows of 960 samples are 20 ms long, short enough that the decay within one hardly
        // raises its crest.
        for (size_t from = size_t(rate * 0.15); from + 960 < size_t(rate * 0.6); from += 960)
        {
            float peak = 0.0f;
            double energy = 0.0;
            for (size_t i = from; i < from + 960; ++i)
                peak = std::max(peak, std::abs(s.left[i])), energy += double(s.left[i]) * s.left[i];
            // Peak over RMS. Dense noise stays at a few units, while a single sample alone in a
            // window would give the square root of 960, about 31.
            worstCrest = std::max(worstCrest, peak / std::sqrt(energy / 960.0));
        }
        EXPECT_LT(worstCrest, 5.0);
        std::printf("diffuse size %.1f: set %.2f s, measured %.2f s at 1 kHz, crest %.2f\n", size, expected,
                    at1k, worstCrest);
    }

    preparedUnit(unit, 1);
    unit.freeze = true;
    auto input = signals::noise(int(rate), 0.25f);
    float peak = 0.0f;
    // Kept apart from the peak because std::max(peak, NaN) returns the peak, so the bound on it
    // would not notice a NaN.
    bool finite = true;
    for (int second = 0; second < 60; ++second)
    {
        Stereo s{input, input};
        // Noise enters during the first second only; the other 59 feed silence, so whatever still
        // sounds is what the frozen room holds.
        if (second > 0)
            std::fill(s.left.begin(), s.left.end(), 0.0f), std::fill(s.right.begin(), s.right.end(), 0.0f);
        run(unit, s);
        finite = finite && signals::allFinite(s.left) && signals::allFinite(s.right);
        for (float v : s.left)
            peak = std::max(peak, std::abs(v));
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 4.0f);
    std::printf("a minute of freeze: peak %.3f\n", peak);
}

TEST(ReverbUnit, AlgorithmsAtTheirDefaultsLieWithinSixDecibels)
{
    std::vector<double> levels;
    for (int algorithm : {0, 1, 2})
    {
        ReverbUnit unit;
        preparedUnit(unit, algorithm);
        auto s = impulse(int(rate * 3));
        run(unit, s);
        // Skips the first 5 ms, where the impulse itself would outweigh the tail. The two channel
        // levels are added in decibels, which is why the printed level and the final spread are
        // halved.
        levels.push_back(signals::rmsDb(s.left, 240, s.left.size()) +
                         signals::rmsDb(s.right, 240, s.right.size()));
        std::printf("algorithm %d: tail level %.2f dB\n", algorithm, levels.back() / 2);
    }
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LT((*high - *low) / 2, 6.0);
}

TEST(ReverbUnit, BypassesBelowTheMixThresholdAndDelaysByThePreDelay)
{
    ReverbUnit unit;
    preparedUnit(unit, 1);
    // Below the threshold the samples must come back bit for bit, hence the exact comparison
    // instead of a tolerance.
    unit.mix = 0.0005f;
    auto s = signals::noise(2048, 0.5f);
    Stereo block{s, s};
    run(unit, block);
    EXPECT_EQ(block.left, s);

    preparedUnit(unit, 0, rate, 512);
    unit.preDelayMs = 200.0f;
    auto imp = impulse(12000);
    run(unit, imp);
    // 200 ms at 48 kHz are 9600 samples. The impulse at sample 0 must not come out early either,
    // so the dry sound has to wait along with the wet.
    for (size_t i = 0; i < 9600; ++i)
        ASSERT_LT(std::abs(imp.left[i]), 1e-6f) << i;
    EXPECT_GT(std::abs(imp.left[9600]), 0.1f);
}

TEST(ReverbUnit, SwitchingAlgorithmsAllocatesNothingAndReappliesParameters)
{
    ReverbUnit unit;
    preparedUnit(unit, 2);
    // Differs from the 0.6 of preparedUnit on purpose. The later prepare is called directly, so
    // this value stays set, and the shimmer's decay must come to 1 + 7 * 0.2 = 2.4 s.
    unit.size = 0.2f;
    auto s = impulse(1024);
    run(unit, s);
    // A second prepare (another rate) must not leave the shimmer on its own defaults.
    unit.prepare({44100.0, 512, 2});
    s = impulse(1024);
    run(unit, s);
    EXPECT_FLOAT_EQ(unit.getShimmer().getCore().getParameters().midDecaySeconds, 1.0f + 7.0f * 0.2f);

    // Repeated rounds also cover the step from the last entry back to the first. 7 lies outside
    // the three algorithms used elsewhere, and a switch to it must not allocate either.
    for (int round = 0; round < 3; ++round)
        for (int algorithm : {0, 1, 2, 7})
        {
            // Built before the scope opens, since its vectors allocate.
            s = impulse(512);
            quelto::test::takeRealtimeViolations();
            {
                const quelto::test::RealtimeScope audioThread;
                unit.setAlgorithm(algorithm);
                run(unit, s);
            }
            EXPECT_EQ(quelto::test::takeRealtimeViolations().allocations, 0) << "algorithm " << algorithm;
        }
}

// Switching the diffuse reverb on clears only what its lines used since the last clear. A room that was
// large, then small, then large again, switched off and on, must sound exactly as a fresh unit does: no
// sound left in a part of a line that lay unused at the clear may ever be heard.
TEST(ReverbUnit, ADiffuseRoomSwitchedOnAgainSoundsAsAFreshOne)
{
    ReverbUnit used;
    preparedUnit(used, 1);
    // The order matters: the full size fills the lines to their ends, the small one leaves those
    // ends untouched, and the last uses a part between.
    for (const float size : {1.0f, 0.05f, 0.6f})
    {
        used.size = size;
        Stereo s{signals::noise(24000, 0.8f), signals::noise(24000, 0.8f, 5)};
        run(used, s);
    }
    // Nothing is processed between the two switches, so the clearing has to happen in the
    // switching itself.
    used.setAlgorithm(0);
    used.setAlgorithm(1);
    used.size = 1.0f;
    ReverbUnit fresh;
    preparedUnit(fresh, 1);
    fresh.size = 1.0f;

    auto heard = impulse(96000), expected = impulse(96000);
    run(used, heard);
    run(fresh, expected);
    EXPECT_EQ(heard.left, expected.left);
    EXPECT_EQ(heard.right, expected.right);
    EXPECT_GT(signals::rmsDb(expected.left, 48000, 96000), -60.0); // the tail reaches the lines' far ends
}

// The read positions of the diffuse room sweep on a clock of their own samples: a host that hands over
// blocks of other lengths, down to single samples, must hear the same room.
TEST(ReverbUnit, TheDiffuseRoomSoundsTheSameInAnyHostBlock)
{
    auto heardIn = [](int block) {
        ReverbUnit unit;
        preparedUnit(unit, 1);
        unit.size = 0.3f; // a short room, whose tail the sweeps shape within the run
        auto s = impulse(48000);
        run(unit, s, block);
        return s;
    };
    const auto expected = heardIn(64);
    // The yardstick for both sides. A difference 90 dB below it has about 1/31600 of its
    // amplitude.
    const double level = signals::rmsDb(expected.left, 0, expected.left.size());
    for (const int block : {100, 1, 250})
    {
        const auto heard = heardIn(block);
        // Pairs of pointers let one loop body compare left and right without copying the signals.
        for (const auto& [got, want] :
             {std::pair{&heard.left, &expected.left}, {&heard.right, &expected.right}})
        {
            std::vector<float> difference(want->size());
            for (size_t i = 0; i < difference.size(); ++i)
                difference[i] = (*got)[i] - (*want)[i];
            EXPECT_LT(signals::rmsDb(difference, 0, difference.size()) - level, -90.0)
                << "in blocks of " << block;
        }
    }
}

// A new room size changes the lengths of the lines in the middle of a control interval, whose read
// positions were steered for the old ones: every read must stay inside the new, shorter lines.
TEST(ReverbUnit, ADiffuseRoomResizedWithinAControlIntervalReadsInsideItsLines)
{
    for (double sampleRate : {22050.0, 48000.0})
        for (int block : {5, 100})
        {
            ReverbUnit unit;
            preparedUnit(unit, 1, sampleRate, block);
            Stereo s{signals::noise(24000, 0.5f), signals::noise(24000, 0.5f, 3)};
            for (int start = 0, round = 0; start < 24000; start += block, ++round)
            {
                // The size jumps between its two extremes before each block, which is why run
                // cannot be used here. Blocks of 5 samples put the changes at many places within
                // an interval.
                unit.size = round % 2 == 0 ? 1.0f : 0.0f;
                float* channels[] = {s.left.data() + start, s.right.data() + start};
                juce::dsp::AudioBlock<float> b(channels, 2, size_t(std::min(block, 24000 - start)));
                unit.process(juce::dsp::ProcessContextReplacing<float>(b));
            }
            ASSERT_TRUE(signals::allFinite(s.left) && signals::allFinite(s.right))
                << sampleRate << " " << block;
            float largest = 0.0f;
            for (const float v : s.left)
                largest = std::max(largest, std::abs(v));
            EXPECT_LT(largest, 8.0f) << sampleRate << " " << block;
        }
}

// A room made smaller leaves the far ends of its lines as they were; made larger again, long after the
// sound that filled them has died away, it must not play that sound once more.
TEST(ReverbUnit, ADiffuseRoomGrownAgainPlaysNothingOfWhatItHeldBefore)
{
    for (double sampleRate : {22050.0, 48000.0})
    {
        ReverbUnit unit;
        preparedUnit(unit, 1, sampleRate, 100);
        const int second = int(sampleRate);
        unit.size = 1.0f;
        Stereo loud{signals::noise(2 * second, 0.5f), signals::noise(2 * second, 0.5f, 3)};
        run(unit, loud, 100);
        unit.size = 0.0f; // a tail of 0.05 s, gone long before the room grows again
        // Vectors given just a length hold zeros, so the unit hears silence from here on.
        Stereo small{std::vector<float>(size_t(4 * second)), std::vector<float>(size_t(4 * second))};
        run(unit, small, 100);
        unit.size = 1.0f;
        Stereo grown{std::vector<float>(size_t(second)), std::vector<float>(size_t(second))};
        run(unit, grown, 100);
        const size_t end = size_t(second);
        // The last half second of the small room must already be silent. Without this check, sound
        // in the grown room could be a tail still dying away and not something left in the lines.
        EXPECT_LT(signals::rmsDb(small.left, end / 2 * 7, 4 * end), -120.0) << sampleRate;
        EXPECT_LT(signals::rmsDb(grown.left, 0, end), -120.0) << sampleRate;
        EXPECT_LT(signals::rmsDb(grown.right, 0, end), -120.0) << sampleRate;
    }
}

TEST(ReverbUnit, ExtremeValuesStayFiniteAndSoundReturns)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (double sampleRate : {22050.0, 32000.0, 44100.0, 96000.0})
        for (int algorithm : {0, 1, 2})
        {
            ReverbUnit unit;
            preparedUnit(unit, algorithm, sampleRate, 256);
            // One unit takes the values in turn without being prepared again, so damage done to
            // its state by one value would show in the blocks after it.
            for (float v : {nan, inf, -inf, -5.0f, 5.0f, 1e30f})
            {
                unit.size = unit.damping = unit.width = unit.mix = v;
                unit.preDelayMs = v;
                // True for infinity, 5 and 1e30. A NaN compares false and leaves freeze off.
                unit.freeze = v > 1.0f;
                Stereo s{signals::noise(2000, 1.0f), signals::noise(2000, 1.0f, 7)};
                run(unit, s, 256);
                ASSERT_TRUE(signals::allFinite(s.left) && signals::allFinite(s.right))
                    << sampleRate << " " << v;
            }
            // Prepared anew with ordinary values, the unit must sound again. The noise below lies
            // near -10.8 dB, so the bound of -20 dB leaves about 9 dB.
            preparedUnit(unit, algorithm, sampleRate, 256);
            Stereo s{signals::noise(8000, 0.5f), signals::noise(8000, 0.5f, 3)};
            run(unit, s, 256);
            EXPECT_TRUE(signals::allFinite(s.left));
            EXPECT_GT(signals::rmsDb(s.left, 4000, 8000), -20.0) << sampleRate << " algorithm " << algorithm;
        }
}

TEST(ShimmerReverb, AddsTheOctaveAboveAndLeavesMonoAlone)
{
    GranularPitchShift shifter;
    shifter.prepare(rate, 2, 512, 100, 8, 5.0f);
    shifter.setGrainCount(4);
    const auto tone = signals::sine(440.0, rate, 48000);
    juce::AudioBuffer<float> in(2, 48000), out(2, 48000);
    for (int c = 0; c < 2; ++c)
        std::copy(tone.begin(), tone.end(), in.getWritePointer(c));
    shifter.processBlock(in, out);
    std::vector<float> shifted(out.getReadPointer(0), out.getReadPointer(0) + 48000);
    // From sample 9600 on there are 0.8 s, which hold 352, 704 and 1056 whole periods of 440, 880
    // and 1320 Hz. Steady tones therefore do not leak into one another's reading. A factor of 10
    // in amplitude is 20 dB.
    const double octave = signals::goertzel(shifted, 880.0, rate, 9600, 48000);
    EXPECT_GT(octave, 10.0 * signals::goertzel(shifted, 1320.0, rate, 9600, 48000));
    EXPECT_GT(octave, 10.0 * signals::goertzel(shifted, 440.0, rate, 9600, 48000));

    ShimmerReverb shimmer;
    shimmer.prepare({rate, 512, 1});
    auto mono = signals::noise(512, 0.5f);
    // Copied before the call, because processing overwrites `mono` in place.
    const auto original = mono;
    float* channel[] = {mono.data()};
    juce::dsp::AudioBlock<float> block(channel, 1, 512);
    shimmer.process(juce::dsp::ProcessContextReplacing<float>(block));
    EXPECT_EQ(mono, original);
}

TEST(DiffuseReverb, MapsTheUnitsParametersOntoTheChannels)
{
    DiffuseReverb reverb;
    reverb.setSamplerate(48000);
    struct Case
    {
        float wet;
        double dry, early, main;
    };
    for (const Case c : {Case{1.0f, -30.0, -6.0, 0.0}, Case{0.0f, 0.0, -30.0, -30.0}})
    {
        juce::Reverb::Parameters p;
        p.wetLevel = c.wet;
        reverb.setParameters(p);
        EXPECT_NEAR(reverb.getValue(diffuse::DryOutDb), c.dry, 1e-9);
        EXPECT_NEAR(reverb.getValue(diffuse::EarlyOutDb), c.early, 1e-9);
        EXPECT_NEAR(reverb.getValue(diffuse::MainOutDb), c.main, 1e-9);
    }
    juce::Reverb::Parameters p;
    p.roomSize = 0.5f;
    p.freezeMode = 1.0f;
    reverb.setParameters(p);
    // Freeze overrides the room size: 60 s is the top of the decay curve, while a size of 0.5
    // would give about 1.89 s.
    EXPECT_EQ(reverb.getValue(diffuse::LineDecaySeconds), 60.0);
    p.freezeMode = 0.0f;
    reverb.setParameters(p);
    EXPECT_NEAR(reverb.getValue(diffuse::LineDecaySeconds),
                0.05 + 59.95 * (std::pow(10.0, 1.5) - 1.0) / 999.0, 1e-9);
    EXPECT_NEAR(reverb.getValue(diffuse::LineSizeMs), 20.0 + 980.0 * 9.0 / 99.0, 1e-9);
}

TEST(DiffuseReverb, WidthKeepsTheSidesApartOrFeedsBothTheMiddle)
{
    for (float width : {1.0f, 0.0f})
    {
        DiffuseReverb reverb;
        reverb.setSamplerate(48000);
        juce::Reverb::Parameters p;
        p.width = width;
        // Full wet puts the dry path at -30 dB, so the left-only input itself adds little to the
        // difference between the sides.
        p.wetLevel = 1.0f;
        reverb.setParameters(p);
        auto s = impulse(24000);
        std::fill(s.right.begin(), s.right.end(), 0.0f); // left only
        float* channels[] = {s.left.data(), s.right.data()};
        juce::dsp::AudioBlock<float> block(channels, 2, s.left.size());
        reverb.process(juce::dsp::ProcessContextReplacing<float>(block));
        const double left = signals::rmsDb(s.left, 0, s.left.size()),
                     right = signals::rmsDb(s.right, 0, s.right.size());
        // rmsDb bottoms out at -300 dB for pure silence, so a bound of -200 dB asks for
        // practically nothing on the right.
        if (width == 1.0f)
            EXPECT_LT(right, -200.0) << "a left-only input stays left";
        else
            EXPECT_NEAR(left, right, 3.0) << "both sides carry the middle";
    }
}
