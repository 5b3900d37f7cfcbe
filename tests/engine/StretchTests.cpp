#include "engine/playback/RiffPlaybackEngine.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Plays `riff` from beat 0 at `bpm` in `mode`, in blocks of `block`, and returns the left main output.
std::vector<float> play(const Riff& riff, double bpm, PlaybackMode mode, int total, int block = 512)
{
    RiffPlaybackEngine playback;
    playback.prepare(rate, 512);
    playback.playRiff(riff, false, 1);
    std::vector<float> out;
    juce::AudioBuffer<float> main(2, block), fx(2, block);
    for (int done = 0; done < total; done += block)
    {
        main.clear();
        playback.processNextBlock(main, fx, bpm, block, done * bpm / 60.0 / rate, 0, false, mode, 0.0f);
        out.insert(out.end(), main.getReadPointer(0), main.getReadPointer(0) + block);
    }
    return out;
}

Riff toneRiff(double hz, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> layer(1, int(rate * 2.0)); // one bar at 120 BPM
    for (int k = 0; k < layer.getNumSamples(); ++k)
        layer.setSample(0, k, amplitude * float(std::sin(2.0 * pi * hz * k / rate)));
    return quelto::test::makeRiff({layer}, 120.0, rate, 1.0f);
}

double frequencyOf(const std::vector<float>& x, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t k = from + 1; k < to; ++k)
        crossings += (x[k - 1] < 0.0f) != (x[k] < 0.0f);
    return crossings / 2.0 / (double(to - from) / rate);
}
} // namespace

// Faster than recorded: varispeed raises the pitch, time-stretch keeps it, both keep the length.
TEST(TimeStretch, KeepsThePitchAtAnotherTempo)
{
    const auto riff = toneRiff(441.0);
    const auto pitched = play(riff, 126.0, PlaybackMode::Pitch, 48000);
    const auto stretched = play(riff, 126.0, PlaybackMode::TimeStretch, 48000);
    EXPECT_NEAR(frequencyOf(pitched, 4096, 48000), 441.0 * 1.05, 2.0);
    EXPECT_NEAR(frequencyOf(stretched, 8192, 48000), 441.0, 4.0);
    float level = 0.0f;
    for (size_t k = 8192; k < 48000; ++k)
        level = std::max(level, std::abs(stretched[k]));
    EXPECT_NEAR(level, 0.5f, 0.1f);
    // The first sample still comes from varispeed alone; the stretched signal fades in over 128 samples.
    EXPECT_EQ(stretched[0], pitched[0]);
    EXPECT_NE(stretched[64], pitched[64]);
}

// Tempo ratios within 0.0005 of 1 and blocks too long for the scratch play varispeed, sample for sample.
TEST(TimeStretch, NearUnityAndOutsizedBlocksPlayVarispeed)
{
    const auto riff = toneRiff(300.0);
    EXPECT_EQ(play(riff, 120.05, PlaybackMode::TimeStretch, 8192),
              play(riff, 120.05, PlaybackMode::Pitch, 8192));
    // Five times the tempo in blocks of 2048 needs 10240 source samples a block: more than the scratch holds.
    EXPECT_EQ(play(riff, 600.0, PlaybackMode::TimeStretch, 8192, 2048),
              play(riff, 600.0, PlaybackMode::Pitch, 8192, 2048));
}

// The stretched layer stays on the beat: bursts recorded on each beat come out on each beat of the new
// tempo, once the stretcher's latency is read ahead.
TEST(TimeStretch, StaysOnTheBeatGrid)
{
    juce::AudioBuffer<float> layer(1, int(rate * 2.0));
    layer.clear();
    const int burst = int(rate * 0.02);
    for (int beat = 0; beat < 4; ++beat)
        for (int k = 0; k < burst; ++k)
            layer.setSample(0, beat * int(rate / 2) + k,
                            0.5f * float(std::sin(2.0 * pi * 1000.0 * k / rate)));
    const auto riff = quelto::test::makeRiff({layer}, 120.0, rate, 1.0f);
    const double bpm = 126.0;
    const auto out = play(riff, bpm, PlaybackMode::TimeStretch, int(rate * 3));
    for (int beat = 2; beat < 6; ++beat)
    {
        const double at = beat * 60.0 / bpm * rate;
        double energy = 0.0, moment = 0.0;
        for (int k = int(at - rate * 0.03); k < int(at + rate * 0.06); ++k)
        {
            const double e = double(out[size_t(k)]) * out[size_t(k)];
            energy += e;
            moment += e * (k - at);
        }
        ASSERT_GT(energy, 0.0) << beat;
        const double centreMs = moment / energy / rate * 1000.0;
        EXPECT_NEAR(centreMs, 10.0 * 120.0 / bpm, 4.0) << beat; // the middle of the burst, as stretched
    }
}
