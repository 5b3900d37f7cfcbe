#include "engine/playback/KickDucker.h"
#include "engine/playback/RiffPlaybackEngine.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

// Feeds the ducker `blocks` blocks of a detector level and returns the last block's bass and other gains.
struct Curves
{
    std::vector<float> bass, other;
};

Curves feed(KickDucker& ducker, float level, int blocks, int n = block)
{
    Curves curves;
    for (int b = 0; b < blocks; ++b)
    {
        std::fill(ducker.detector(), ducker.detector() + n, level);
        EXPECT_TRUE(ducker.process(n, rate, true));
        for (int k = 0; k < n; ++k)
        {
            curves.bass.push_back(ducker.curveFor(KickDucker::bass)[k]);
            curves.other.push_back(ducker.curveFor(KickDucker::other)[k]);
        }
    }
    return curves;
}

int samplesUntilAbove(const std::vector<float>& gains, size_t from, float level)
{
    for (size_t k = from; k < gains.size(); ++k)
        if (gains[k] >= level)
            return int(k - from);
    return -1;
}
} // namespace

// A kick at -20 dBFS ducks both curves 95 % of the way to -24 dB within a millisecond; the other layers
// recover in 120 ms, the bass (held while the detector holds) soon after its 80 ms release.
TEST(KickDucker, DucksOnAKickAndReleases)
{
    KickDucker ducker;
    auto kick = feed(ducker, 0.1f, 1, 48);                  // 1 ms of kick
    const float fullDuck = std::pow(10.0f, -24.0f / 20.0f); // 0.063
    const float attackReached = 1.0f - 0.95f * (1.0f - fullDuck);
    EXPECT_NEAR(kick.bass.back(), attackReached, 0.005f);
    EXPECT_NEAR(kick.other.back(), attackReached, 0.005f);
    auto release = feed(ducker, 0.0f, 20);
    const float nearlyBack = 1.0f - 0.05f * (1.0f - fullDuck); // 95 % of the way back
    // The detector holds 15 ms and releases over 20 ms before the bass curve (held shape) may let go.
    const int bassBack = samplesUntilAbove(release.bass, 0, nearlyBack);
    const int otherBack = samplesUntilAbove(release.other, 0, nearlyBack);
    EXPECT_NEAR(otherBack / rate * 1000.0, 120.0, 6.0);
    EXPECT_GT(bassBack, int(0.08 * rate));
    EXPECT_LT(bassBack, int(0.15 * rate));
    EXPECT_GT(ducker.bassDuckMeter, 0.0f);
}

TEST(KickDucker, HeldShapeDucksForAsLongAsTheKickLasts)
{
    KickDucker ducker;
    const auto sustained = feed(ducker, 0.5f, 20); // 200 ms above the threshold
    const float fullDuck = std::pow(10.0f, -24.0f / 20.0f);
    EXPECT_NEAR(sustained.bass.back(), fullDuck, 1e-3f);
    EXPECT_GT(sustained.other.back(), 0.9f); // onset-only: long released
}

// A level between -34 and -30 dBFS after an onset neither releases the kick nor triggers again.
TEST(KickDucker, HysteresisKeepsOneKickOneTrigger)
{
    KickDucker ducker;
    ducker.bassShape = 0;
    feed(ducker, std::pow(10.0f, -29.0f / 20.0f), 1);
    const auto hovering = feed(ducker, std::pow(10.0f, -32.0f / 20.0f), 30);
    EXPECT_GT(hovering.bass.back(), 0.99f);
    EXPECT_GT(hovering.other.back(), 0.99f);
    feed(ducker, 0.0f, 10); // below -34 dBFS: the kick ends
    const auto next = feed(ducker, std::pow(10.0f, -29.0f / 20.0f), 1);
    EXPECT_LT(*std::min_element(next.other.begin(), next.other.end()), 0.2f); // triggered again
}

TEST(KickDucker, SettingsAreClampedAndDisablingClears)
{
    KickDucker loud;
    loud.bassAmountDb = 40.0f; // acts as 32
    loud.thresholdDb = -80.0f; // acts as -60: a -55 dBFS kick still counts
    loud.attackMs = 0.0f;      // acts as 0.1 ms
    const auto curves = feed(loud, std::pow(10.0f, -55.0f / 20.0f), 1, 48);
    EXPECT_NEAR(curves.bass.back(), std::pow(10.0f, -32.0f / 20.0f), 2e-3f);
    EXPECT_NEAR(curves.bass[10], std::pow(10.0f, -32.0f / 20.0f), 2e-3f); // within 0.2 ms

    EXPECT_FALSE(loud.process(block, rate, false));
    EXPECT_EQ(loud.getCurveLength(), 0);
    EXPECT_EQ(loud.curveFor(KickDucker::bass), nullptr);
    EXPECT_EQ(loud.bassDuckMeter, 0.0f);
    EXPECT_FALSE(loud.process(KickDucker::maxBlock + 1, rate, true)); // too long a block: no ducking
}

// Through playback: a kick layer ducks the bass layer and the other layer, never itself or the drums.
TEST(KickDucker, KickLayersDuckTheRiff)
{
    constexpr int samplesPerBeat = 24000;
    auto playback = std::make_unique<RiffPlaybackEngine>();
    playback->prepare(rate, 512);
    juce::AudioBuffer<float> kick(1, 4 * samplesPerBeat), bass(1, 4 * samplesPerBeat),
        other(1, 4 * samplesPerBeat), drums(1, 4 * samplesPerBeat);
    kick.clear();
    for (int beat = 0; beat < 4; ++beat)
        for (int k = 0; k < 2400; ++k)
            kick.setSample(0, beat * samplesPerBeat + k, 0.5f * float(std::sin(k * 0.01)));
    for (auto* layer : {&bass, &other, &drums})
        juce::FloatVectorOperations::fill(layer->getWritePointer(0), 0.25f, 4 * samplesPerBeat);
    auto riff = quelto::test::makeRiff({kick, bass, other, drums}, 120.0, rate, 1.0f);
    riff.layerInstrumentCategories = {
        uint8_t(quelto::InstrumentCategory::Kick), uint8_t(quelto::InstrumentCategory::Bass),
        uint8_t(quelto::InstrumentCategory::Other), uint8_t(quelto::InstrumentCategory::Drums)};
    playback->playRiff(riff, false, 4);
    juce::AudioBuffer<float> main(18, 512), fx(2, 512);
    std::vector<float> bassOut, otherOut, drumsOut;
    for (int b = 0; b < 100; ++b) // 50 blocks per beat... the first 1.07 s
    {
        main.clear();
        fx.clear();
        const double beat = b * 512.0 / samplesPerBeat;
        playback->processNextBlock(main, fx, 120.0, 512, beat, 0, true, PlaybackMode::Pitch, 0.85f);
        for (int k = 0; k < 512; ++k)
        {
            bassOut.push_back(main.getSample(4, k));
            otherOut.push_back(main.getSample(6, k));
            drumsOut.push_back(main.getSample(8, k));
        }
    }
    const float ducked = 0.25f * std::pow(10.0f, -24.0f / 20.0f);
    EXPECT_NEAR(bassOut[200], ducked, 0.003f); // held under the kick
    EXPECT_LT(otherOut[200], 0.25f * 0.2f);    // ducked at the onset, already releasing
    EXPECT_EQ(*std::min_element(drumsOut.begin(), drumsOut.end()), 0.25f);
    EXPECT_NEAR(bassOut[samplesPerBeat - 100], 0.25f, 0.01f); // recovered before the next beat
    EXPECT_NEAR(bassOut[samplesPerBeat + 200], ducked, 0.003f);

    playback->kickDucker.enabled = false;
    main.clear();
    playback->processNextBlock(main, fx, 120.0, 512, 2.0, 0, true, PlaybackMode::Pitch, 0.85f);
    EXPECT_EQ(main.getSample(4, 200), 0.25f);
}
