#include "engine/playback/RiffPlaybackEngine.h"
#include "EngineRig.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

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

// A bar at 120 BPM with a 20 ms burst of 1 kHz on each beat.
Riff burstRiff()
{
    juce::AudioBuffer<float> layer(1, int(rate * 2.0));
    layer.clear();
    const int burst = int(rate * 0.02);
    for (int beat = 0; beat < 4; ++beat)
        for (int k = 0; k < burst; ++k)
            layer.setSample(0, beat * int(rate / 2) + k,
                            0.5f * float(std::sin(2.0 * pi * 1000.0 * k / rate)));
    return quelto::test::makeRiff({layer}, 120.0, rate, 1.0f);
}

// Where the energy of the burst near each of `beats` lies, in ms after the beat; `from` is the output
// sample that `out[0]` stands for.
std::vector<double> burstCentresMs(const std::vector<float>& out, double bpm, std::vector<int> beats,
                                   int from = 0)
{
    std::vector<double> centres;
    for (int beat : beats)
    {
        const double at = beat * 60.0 / bpm * rate - from;
        double energy = 0.0, moment = 0.0;
        for (int k = int(at - rate * 0.03); k < int(at + rate * 0.06); ++k)
        {
            const double e = double(out[size_t(k)]) * out[size_t(k)];
            energy += e;
            moment += e * (k - at);
        }
        centres.push_back(energy > 0.0 ? moment / energy / rate * 1000.0 : -1.0);
    }
    return centres;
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

// How far a stretched burst's centre may lie from the middle of the burst: it moves by a few
// milliseconds with where the stretcher's frames fall on it, in a pattern that repeats every 14 beats at
// 126 bpm.
constexpr double burstSpreadMs = 5.0;

// The stretched layer stays on the beat: bursts recorded on each beat come out on each beat of the new
// tempo, once the stretcher's latency is read ahead, and they do not drift over the bars.
TEST(TimeStretch, StaysOnTheBeatGrid)
{
    const double bpm = 126.0;
    const auto out = play(burstRiff(), bpm, PlaybackMode::TimeStretch, int(rate * 15));
    std::vector<int> beats(28);
    std::iota(beats.begin(), beats.end(), 2);
    const auto centres = burstCentresMs(out, bpm, beats);
    for (size_t i = 0; i < centres.size(); ++i)
        EXPECT_NEAR(centres[i], 10.0 * 120.0 / bpm, burstSpreadMs) << "beat " << beats[i];
    const double first = std::accumulate(centres.begin(), centres.begin() + 14, 0.0) / 14.0;
    const double second = std::accumulate(centres.begin() + 14, centres.end(), 0.0) / 14.0;
    EXPECT_NEAR(second, first, 0.1) << "the bursts drift";
}

namespace
{
constexpr int handoverBlock = 512;
constexpr double handoverBpm = 126.0;

double beatOfBlock(int index)
{
    return index * handoverBlock * handoverBpm / 60.0 / rate;
}

// With `before` playing from block 0 (or nothing playing, when null), `riff` is handed over after block
// `from` - 1, and the blocks from `from` + `late` on play it, stretched: the left output of `blocks` blocks.
std::vector<float> playHandedOver(const Riff* before, const Riff& riff, int from, int late, int blocks)
{
    RiffPlaybackEngine playback;
    playback.prepare(rate, handoverBlock);
    juce::AudioBuffer<float> main(2, handoverBlock), fx(2, handoverBlock);
    auto run = [&](int index) {
        main.clear();
        playback.processNextBlock(main, fx, handoverBpm, handoverBlock, beatOfBlock(index), 0, false,
                                  PlaybackMode::TimeStretch, 0.0f);
    };
    if (before != nullptr)
    {
        playback.playRiff(*before, false, 0);
        for (int index = 0; index < from; ++index)
            run(index);
    }
    playback.playRiff(riff, false, 0);
    std::vector<float> out;
    quelto::test::takeRealtimeViolations();
    for (int index = from + late; index < from + late + blocks; ++index)
    {
        {
            const quelto::test::RealtimeScope watch;
            run(index);
        }
        out.insert(out.end(), main.getReadPointer(0), main.getReadPointer(0) + handoverBlock);
    }
    EXPECT_FALSE(quelto::test::takeRealtimeViolations().any());
    return out;
}
} // namespace

// A riff handed over while another plays has its stretchers primed by the installer for the block that
// comes next: that block plays exactly what a stretcher primed in it would. A block that comes a block or
// two late runs the stretcher on from the prime, which stays on the grid and within 40 dB of a fresh prime;
// one later than that primes afresh.
TEST(TimeStretch, ARiffHandedOverWhilePlayingStartsPrimedAndOnTheGrid)
{
    const auto tone = toneRiff(300.0);
    const auto bursts = burstRiff();
    const int blocks = int(rate * 3) / handoverBlock;
    EXPECT_EQ(playHandedOver(&tone, bursts, 3, 0, blocks), playHandedOver(nullptr, bursts, 3, 0, blocks));
    EXPECT_EQ(playHandedOver(&tone, bursts, 3, 5, blocks), playHandedOver(nullptr, bursts, 8, 0, blocks));
    for (int late : {1, 2})
    {
        const int from = (3 + late) * handoverBlock;
        const auto caughtUp = playHandedOver(&tone, bursts, 3, late, blocks);
        const auto primed = playHandedOver(nullptr, bursts, 3 + late, 0, blocks);
        const auto centres = burstCentresMs(caughtUp, handoverBpm, {2, 3, 4, 5}, from);
        const auto primedCentres = burstCentresMs(primed, handoverBpm, {2, 3, 4, 5}, from);
        for (size_t i = 0; i < centres.size(); ++i)
        {
            EXPECT_NEAR(centres[i], 10.0 * 120.0 / handoverBpm, burstSpreadMs)
                << late << " late, burst " << i;
            EXPECT_NEAR(centres[i], primedCentres[i], 1.0) << late << " late, burst " << i;
        }
        double signal = 0.0, difference = 0.0;
        for (size_t k = 0; k < caughtUp.size(); ++k)
        {
            signal += double(primed[k]) * primed[k];
            difference += double(caughtUp[k] - primed[k]) * (caughtUp[k] - primed[k]);
        }
        EXPECT_LT(difference, signal * 1e-4) << late << " late"; // 40 dB below the layer itself
    }
}
