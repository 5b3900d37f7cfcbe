#include "DSP/dynamics/FastPeakLimiter.h"
#include "DSP/dynamics/LevelRider.h"
#include "DSP/dynamics/SoftClipper.h"

#include <gtest/gtest.h>

#include <cmath>

using quelto::dsp::FastPeakLimiter;
using quelto::dsp::LevelRider;
using quelto::dsp::SoftClipper;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

juce::AudioBuffer<float> sine(int channels, int samples, float amplitude, double hz = 1000.0)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < samples; ++k)
            buffer.setSample(
                c, k, amplitude * float(std::sin(2.0 * juce::MathConstants<double>::pi * hz * k / rate)));
    return buffer;
}

// Runs the rider over a steady sine of the given RMS for `seconds` and returns its gain.
float riderGainAfter(LevelRider& rider, float rms, double seconds, bool enabled = true, float speed = 0.1f)
{
    for (int done = 0; done < int(seconds * rate); done += block)
    {
        auto buffer = sine(2, block, rms * std::sqrt(2.0f));
        juce::dsp::AudioBlock<float> audio(buffer);
        rider.process(audio, enabled, -12.0f, speed, false);
    }
    return rider.gain;
}
} // namespace

TEST(SoftClipper, BendsPeaksAndRemovesInvalidSamples)
{
    SoftClipper clipper;
    auto buffer = sine(2, 4800, 1.0f, 100.0);
    clipper.process(buffer, true);
    EXPECT_NEAR(clipper.getPeakL(), SoftClipper::knee + SoftClipper::headroom * std::tanh(1.0f), 1e-3);
    EXPECT_NEAR(clipper.getPeakL(), 0.962f, 1e-3);

    juce::AudioBuffer<float> spikes(1, 3);
    spikes.setSample(0, 0, 3.0f);
    spikes.setSample(0, 1, std::nanf(""));
    spikes.setSample(0, 2, -INFINITY);
    clipper.process(spikes, true);
    EXPECT_LE(spikes.getSample(0, 0), 1.0f);
    EXPECT_GT(spikes.getSample(0, 0), 0.96f);
    EXPECT_EQ(spikes.getSample(0, 1), 0.0f);
    EXPECT_EQ(spikes.getSample(0, 2), 0.0f);
    EXPECT_EQ(clipper.getPeakR(), clipper.getPeakL()); // one channel meters both sides
}

TEST(SoftClipper, DisabledItMetersEveryLaterChannelOnTheRight)
{
    SoftClipper clipper;
    juce::AudioBuffer<float> wide(18, 64);
    wide.clear();
    wide.setSample(0, 3, 0.25f);
    wide.setSample(1, 5, 0.5f);
    wide.setSample(17, 9, 1.5f);
    clipper.process(wide, false);
    EXPECT_EQ(clipper.getPeakL(), 0.25f);
    EXPECT_EQ(clipper.getPeakR(), 1.5f);
    EXPECT_EQ(wide.getSample(17, 9), 1.5f); // untouched

    clipper.process(wide, true);
    EXPECT_EQ(clipper.getPeakR(), 0.5f); // enabled, only channel 1 is the right side
    clipper.process(wide, true, 0);      // nothing to do: the peaks stay
    EXPECT_EQ(clipper.getPeakR(), 0.5f);
}

TEST(LevelRider, SettlesOnItsTargetAndNeverBoosts)
{
    LevelRider loud;
    loud.reset(rate);
    EXPECT_NEAR(riderGainAfter(loud, 1.0f, 10.0), std::pow(10.0f, -12.0f / 20.0f), 0.005f);

    LevelRider quiet;
    quiet.reset(rate);
    EXPECT_NEAR(riderGainAfter(quiet, 0.1f, 10.0), 1.0f, 1e-6f);

    // Switched off it returns to unity with a 20 ms time constant and then leaves the audio alone.
    loud.gain = loud.appliedGain = 0.5f;
    auto buffer = sine(2, block, 0.5f);
    juce::dsp::AudioBlock<float> audio(buffer);
    loud.process(audio, false, -12.0f, 0.1f, false);
    EXPECT_NEAR(loud.gain, 1.0f - 0.5f * std::exp(-0.01f / 0.02f), 1e-4f);
    riderGainAfter(loud, 0.5f, 0.5, false);
    EXPECT_EQ(loud.gain, 1.0f);
    auto untouched = sine(2, block, 0.5f);
    const auto reference = untouched;
    juce::dsp::AudioBlock<float> second(untouched);
    loud.process(second, false, -12.0f, 0.1f, false);
    EXPECT_EQ(untouched.getSample(0, 17), reference.getSample(0, 17));
}

TEST(LevelRider, SpeedsOutsideTheRangeStayStable)
{
    for (float speed : {2.0f, 2.5f, 5.0f, -3.0f})
    {
        LevelRider rider;
        rider.reset(rate);
        riderGainAfter(rider, 1.0f, 2.0, true, speed); // pull the gain down
        const float gain = riderGainAfter(rider, 0.01f, 5.0, true, speed);
        EXPECT_TRUE(std::isfinite(gain)) << speed;
        EXPECT_GE(gain, 0.0f) << speed;
        EXPECT_LE(gain, 1.0f) << speed;
    }
}

// A block that holds a sample which is no number, or is infinite, is not measured: the rider goes on
// from where it stood and settles as if the block had never come.
TEST(LevelRider, ANonFiniteBlockLeavesItsLevelAlone)
{
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY})
    {
        SCOPED_TRACE(bad);
        LevelRider rider;
        rider.reset(rate);
        riderGainAfter(rider, 1.0f, 1.0);
        const float before = rider.gain;
        auto poisoned = sine(2, block, 1.0f);
        poisoned.setSample(1, 100, bad);
        juce::dsp::AudioBlock<float> audio(poisoned);
        rider.process(audio, true, -12.0f, 0.1f, false);
        EXPECT_TRUE(std::isfinite(rider.rms));
        EXPECT_EQ(rider.gain, before);
        EXPECT_NEAR(riderGainAfter(rider, 1.0f, 10.0), std::pow(10.0f, -12.0f / 20.0f), 0.005f);
    }
}

TEST(FastPeakLimiter, HoldsABurstUnderTheCeilingAndRecovers)
{
    FastPeakLimiter limiter;
    limiter.reset(rate);
    const float ceiling = std::pow(10.0f, -1.5f / 20.0f);
    juce::AudioBuffer<float> burst(2, 480); // 10 ms at full scale
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(burst.getWritePointer(c), 1.0f, 480);
    juce::dsp::AudioBlock<float> audio(burst);
    limiter.process(audio, -1.5f);
    EXPECT_EQ(burst.getSample(0, 0), 1.0f); // the envelope needs a few samples to build up
    EXPECT_NEAR(burst.getSample(1, 479), ceiling, 0.01f);
    EXPECT_LE(burst.getMagnitude(240, 240), ceiling + 0.01f);

    juce::AudioBuffer<float> quiet(2, 9600); // 200 ms of silence: the release takes it most of the way back
    quiet.clear();
    juce::dsp::AudioBlock<float> silent(quiet);
    limiter.process(silent, -1.5f);
    EXPECT_GT(limiter.gain, 0.95f);
    EXPECT_LT(limiter.gain, 1.0f);
}
