/*
 * Checks the arithmetic that turns captured audio into a loop: guessing its tempo, finding its
 * place on the beat grid, rotating it, blending its seam and setting its level. The functions are
 * called directly with inputs small enough to work out by hand. Those that take a buffer change it
 * in place, so the tests inspect the same buffer afterwards.
 */
#include "capture/CaptureAlignment.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quelto::capture;

TEST(CaptureAlignment, TempoGuessPrefersTheComfortableRange)
{
    struct Case
    {
        double seconds, bpm;
        float bars;
    };
    // At four beats a bar the tempo is 240 × bars / seconds: 8 s as 4 bars gives 120, and 2.6 s as
    // 1 bar gives 92.3077. Half a second is still one bar, at 480. Zero, negative and NaN
    // durations fall back to 120 and one bar.
    for (const auto& c :
         {Case{8.0, 120.0, 4}, Case{2.0, 120.0, 1}, Case{1.6, 150.0, 1}, Case{2.6, 92.3077, 1},
          Case{0.5, 480.0, 1}, Case{0.0, 120.0, 1}, Case{-1.0, 120.0, 1}, Case{NAN, 120.0, 1}})
    {
        const auto guess = detectBpmForDuration(c.seconds);
        EXPECT_NEAR(guess.bpm, c.bpm, 1e-3) << c.seconds;
        EXPECT_EQ(guess.bars, c.bars) << c.seconds;
    }
}

TEST(CaptureAlignment, PhaseShiftPutsTheLoopStartOnTheGrid)
{
    // 1600 samples over 16 beats is 100 a beat. Beat 17 is one beat into the loop, so the next
    // start is 15 beats on, 1500 samples; beat -1 is one beat short of it, 100 samples.
    EXPECT_EQ(phaseShiftSamples(17.0, 16.0, 1600), 1500);
    EXPECT_EQ(phaseShiftSamples(16.0, 16.0, 1600), 0);
    EXPECT_EQ(phaseShiftSamples(-1.0, 16.0, 1600), 100);
    EXPECT_EQ(phaseShiftSamples(3.0, 0.0, 1600), 0);
    EXPECT_EQ(phaseShiftSamples(3.0, 4.0, 0), 0);

    // Frame 24000 is half a second before the current 48000, which is one beat at 120, so 10
    // becomes 9.
    EXPECT_DOUBLE_EQ(beatAtFrame(10.0, 48000, 24000, 120.0, 48000.0), 9.0);
    EXPECT_DOUBLE_EQ(beatAtFrame(10.0, 48000, 48000, 120.0, 48000.0), 10.0);
    EXPECT_DOUBLE_EQ(beatAtFrame(10.0, 48000, 60000, 120.0, 48000.0), 10.0); // a future frame reads now
}

TEST(CaptureAlignment, RotateLeftMovesTheHeadToTheEnd)
{
    juce::AudioBuffer<float> buffer(1, 5);
    for (int i = 0; i < 5; ++i)
        buffer.setSample(0, i, float(i));
    // Out-of-range shifts are ignored, not wrapped: 9 taken modulo 5 would bring sample 4 to the
    // head.
    for (int shift : {0, 5, -1, 9})
    {
        rotateLeft(buffer, shift);
        EXPECT_EQ(buffer.getSample(0, 0), 0.0f) << shift;
    }
    rotateLeft(buffer, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer.getSample(0, i), float((i + 2) % 5));
}

TEST(CaptureAlignment, SeamBlendsTheEndIntoWhatLedIntoTheStart)
{
    // Region: 480 samples of lead-in valued 1, then a loop of 2000 samples valued 0.
    const int loopLen = 2000, xf = seamCrossfadeLength(loopLen, 48000.0);
    ASSERT_EQ(xf, 480);
    juce::AudioBuffer<float> region(2, loopLen + xf);
    region.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(region.getWritePointer(c), 1.0f, xf);
    cutLoopWithSeam(region, loopLen, xf);
    ASSERT_EQ(region.getNumSamples(), loopLen);
    // The lead-in's weight is the sine of (i + 0.5) / xf of a quarter turn, here with i = 0. The
    // loop's own part adds nothing because it is 0.
    EXPECT_NEAR(region.getSample(0, loopLen - xf), std::sin(0.5f / xf * 1.5707964f), 1e-6f);
    EXPECT_NEAR(region.getSample(1, loopLen - 1), 1.0f, 1e-4f); // meets the lead-in at the wrap
    EXPECT_EQ(region.getSample(0, loopLen - xf - 1), 0.0f);

    EXPECT_EQ(seamCrossfadeLength(96, 48000.0), 48); // capped at half a tiny loop
    juce::AudioBuffer<float> one(1, 3);
    one.setSample(0, 0, 1.0f), one.setSample(0, 1, 0.0f), one.setSample(0, 2, 0.0f);
    cutLoopWithSeam(one, 2, 1);
    EXPECT_NEAR(one.getSample(0, 1), std::sin(1.5707964f / 2), 1e-6f); // theta = pi/4 for its one sample
}

TEST(CaptureAlignment, ConditioningClipsNormalisesAndCaps)
{
    // Bending starts above 1: 0.99 passes unchanged, while 1.01 comes out near tanh(1.01).
    EXPECT_NEAR(softClipSample(1.01f), 0.766f, 1e-3f);
    EXPECT_EQ(softClipSample(0.99f), 0.99f);
    EXPECT_EQ(softClipSample(NAN), 0.0f);
    EXPECT_EQ(softClipSample(INFINITY), 0.0f);

    juce::AudioBuffer<float> quiet(2, 1000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            quiet.setSample(c, i, (i % 2 ? 0.05f : -0.05f));
    // Reaching the RMS target from 0.05 would take a gain of about 3.6; the limit of 2 gives the
    // returned peak of 0.1.
    EXPECT_NEAR(conditionPlayerLoop(quiet), 0.1f, 1e-6f); // gain limited to 2

    juce::AudioBuffer<float> square(1, 1000);
    for (int i = 0; i < 1000; ++i)
        square.setSample(0, i, (i % 2 ? 0.5f : -0.5f));
    EXPECT_NEAR(conditionPlayerLoop(square), 0.17782794f, 1e-6f); // -15 dBFS RMS, under the ceiling

    juce::AudioBuffer<float> spiky(1, 1000);
    spiky.clear();
    spiky.setSample(0, 0, 0.9f);
    spiky.setSample(0, 1, 0.5f);
    // The RMS is so low that the gain limit alone would put the peak at 1.8, so the ceiling of
    // 0.8912509 (-1 dBFS) decides. The neighbouring sample shrinks by the same ratio, which shows
    // scaling and not clipping.
    EXPECT_NEAR(conditionPlayerLoop(spiky), 0.8912509f, 1e-6f);
    EXPECT_NEAR(spiky.getSample(0, 1), 0.5f * 0.8912509f / 0.9f, 1e-6f);

    juce::AudioBuffer<float> silent(2, 100);
    silent.clear();
    EXPECT_EQ(conditionPlayerLoop(silent), 0.0f);
    juce::AudioBuffer<float> nothing;
    EXPECT_EQ(conditionBusLoop(nothing), 0.0f);
}
