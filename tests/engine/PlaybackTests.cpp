#include "engine/playback/RiffPlaybackEngine.h"
#include "EngineRig.h"
#include "support/MessageLoop.h"
#include "support/ThreadEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using quelto::test::makeRiff;

namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 120.0;
constexpr int samplesPerBeat = 24000; // at 120 BPM and 48 kHz

// A mono layer whose sample k holds k / length, so a read position can be recovered from the output.
juce::AudioBuffer<float> ramp(int length)
{
    juce::AudioBuffer<float> layer(1, length);
    for (int k = 0; k < length; ++k)
        layer.setSample(0, k, float(k) / float(length));
    return layer;
}

juce::AudioBuffer<float> constant(int length, float value, int channels = 1)
{
    juce::AudioBuffer<float> layer(channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(layer.getWritePointer(c), value, length);
    return layer;
}

struct Buses
{
    explicit Buses(int channels = 2, int samples = 8192) : main(channels, samples), fx(2, samples) {}
    juce::AudioBuffer<float> main, fx;
};

// Renders one block into fresh buses.
Buses render(RiffPlaybackEngine& playback, int n, double beat, double tempo = bpm, uint8_t fxMask = 0,
             int channels = 2, bool multiOut = false, float pumpDepth = 0.85f)
{
    Buses buses(channels, std::max(n, 1));
    buses.main.clear();
    buses.fx.clear();
    playback.processNextBlock(buses.main, buses.fx, tempo, n, beat, fxMask, multiOut, PlaybackMode::Pitch,
                              pumpDepth);
    return buses;
}

std::unique_ptr<RiffPlaybackEngine> preparedPlayback(double sampleRate = rate)
{
    auto playback = std::make_unique<RiffPlaybackEngine>();
    playback->prepare(sampleRate, 512);
    return playback;
}

Riff riffOf(std::vector<juce::AudioBuffer<float>> layers, float bars = 1.0f)
{
    return makeRiff(std::move(layers), bpm, rate, bars);
}
} // namespace

TEST(RiffInstallation, PlayRiffInstallsAtOnceAndRetiresTheOldCopy)
{
    auto playback = preparedPlayback();
    EXPECT_TRUE(playback->getCurrentlyPlayingRiffId().isNull());
    const auto first = riffOf({constant(1000, 0.1f)});
    auto second = riffOf({});
    second.layerMuted = {true};
    second.layerFaderLevels = {0.5f};
    playback->playRiff(first);
    EXPECT_TRUE(playback->isRiffPlaying(first.id));
    playback->playRiff(second, false, 0); // no slots: installed all the same, and it plays silence
    EXPECT_EQ(playback->getCurrentlyPlayingRiffId(), second.id);
    EXPECT_TRUE(playback->mixerMuted[0].load());
    EXPECT_EQ(playback->mixerVolumes[0].load(), 0.5f);
    EXPECT_EQ(render(*playback, 256, 0.0).main.getMagnitude(0, 256), 0.0f);
    EXPECT_EQ(playback->retiredCount(), 1u);
    playback->serviceInstallations(); // no block is running: the old copy can go
    EXPECT_EQ(playback->retiredCount(), 0u);
}

TEST(RiffInstallation, TheLatestRequestWins)
{
    RiffHistory history; // outlives the playback engine and its workers, as in the processor
    auto playback = preparedPlayback();
    auto a = riffOf({constant(1000, 0.1f)}), b = riffOf({constant(1000, 0.2f)}),
         c = riffOf({constant(1000, 0.3f)});
    for (auto* riff : {&a, &b, &c})
        history.addRiff(Riff(*riff));

    // Two background requests: only the second is ever installed, whichever worker finishes first.
    playback->playRiffAsync(a, history);
    playback->playRiffAsync(b, history);
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return playback->isRiffPlaying(b.id); }));
    quelto::test::pumpMessages(300);
    EXPECT_TRUE(playback->isRiffPlaying(b.id));

    // A direct request after a background one: the direct one plays and stays.
    playback->playRiffAsync(a, history);
    playback->playRiff(c);
    quelto::test::pumpMessages(400);
    EXPECT_TRUE(playback->isRiffPlaying(c.id));

    // An id the history does not hold changes only the mixer.
    auto stranger = riffOf({constant(10, 1.0f)});
    stranger.layerReversed = {true};
    playback->playRiffAsync(stranger, history);
    quelto::test::pumpMessages(300);
    EXPECT_TRUE(playback->isRiffPlaying(c.id));
    EXPECT_TRUE(playback->mixerReversed[0].load());

    // A riff without slots is not installed from the background.
    const auto empty = riffOf({});
    history.addRiff(Riff(empty));
    playback->playRiffAsync(empty, history);
    quelto::test::pumpMessages(300);
    EXPECT_TRUE(playback->isRiffPlaying(c.id));
}

// An engine destroyed while its installers copy leaves none of their threads behind, not even one on its
// way out, which the leak check at the program's exit cannot stop safely.
TEST(RiffInstallation, NoInstallerThreadOutlivesTheEngine)
{
    RiffHistory history; // outlives the playback engines and their workers, as in the processor
    const auto riff = riffOf({constant(48000, 0.1f), ramp(48000)});
    history.addRiff(Riff(riff));
    const auto keeper = preparedPlayback(); // so that the framework's timer thread stays throughout
    const int before = quelto::test::threadsInUserSpace();
    for (int round = 0; round < 40; ++round)
    {
        auto playback = preparedPlayback();
        for (int i = 0; i < 8; ++i)
            playback->playRiffAsync(riff, history);
        playback.reset();
        ASSERT_EQ(quelto::test::threadsInUserSpace(), before) << "round " << round;
    }
}

TEST(RiffInstallation, OutOfRangeMixerIndicesAndLoopLengthsAreIgnored)
{
    auto playback = preparedPlayback();
    for (int index : {-1, 8})
    {
        playback->setMixerLayerVolume(index, 0.1f);
        playback->setMixerLayerMute(index, true);
        EXPECT_EQ(playback->consumeLayerPeak(index), 0.0f);
        EXPECT_EQ(playback->consumeLayerBassPeak(index), 0.0f);
    }
    for (const auto& volume : playback->mixerVolumes)
        EXPECT_EQ(volume.load(), 1.0f);

    auto riff = riffOf({ramp(4 * samplesPerBeat)}, 1.0f);
    riff.layerBars = {0.5f};
    playback->playRiff(riff, false, 1);
    for (float bars : {0.0f, -1.0f, std::nanf(""), INFINITY})
        playback->setLayerLoopParams(0, bars);
    playback->setLayerLoopParams(1, 2.0f);
    const auto out = render(*playback, 512, 3.0);
    EXPECT_TRUE(std::isfinite(out.main.getSample(0, 100)));
    EXPECT_NEAR(out.main.getSample(0, 0), 0.25f, 1e-4f); // beat 3 of a two-beat loop: one beat in
    playback->setLayerLoopParams(0, 1.0f);               // a real length takes effect next block
    EXPECT_NEAR(render(*playback, 512, 3.0).main.getSample(0, 0), 0.75f, 1e-4f);
    EXPECT_EQ(playback->longestBars.load(), 1.0f);
}

TEST(RiffInstallation, PumpRampsFollowThePreparedRate)
{
    auto playback = preparedPlayback(48000.0);
    playback->playRiff(riffOf({constant(96000, 1.0f)}), false, 1);
    playback->setMixerLayerPump(0, true);
    // Held on the beat (tempo 0), the dip shows the ramp: full depth after 960 samples at 48 kHz.
    const auto out = render(*playback, 1000, 0.0, 0.0);
    EXPECT_NEAR(out.main.getSample(0, 479), 1.0f - 0.85f * 0.5f, 2e-3f);
    EXPECT_NEAR(out.main.getSample(0, 959), 1.0f - 0.85f, 1e-4f);
}

// Every layer is placed by the beat position: in phase whatever its tempo, and on the sample.
TEST(RiffPlayback, LayersArePlacedByTheBeat)
{
    struct Row
    {
        double engineRate, sourceRate, tempo, layerBpm;
        float bars;
        double beat;
        const char* name;
    };
    const Row rows[] = {
        {48000.0, 48000.0, 120.0, 120.0, 2.0f, 8.5, "2 bars from beat 8.5: half a beat in"},
        {48000.0, 48000.0, 126.0, 120.0, 1.0f, 1.0, "faster: 1.05 samples a sample"},
        {44100.0, 48000.0, 120.0, 120.0, 1.0f, 2.25, "recorded at 48 kHz, played at 44.1"},
        {96000.0, 44100.0, 90.0, 120.0, 0.5f, 0.75, "slower and resampled"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto playback = preparedPlayback(row.engineRate);
        const double samplesPerLayerBeat = 60.0 / row.layerBpm * row.sourceRate;
        const int length = int(row.bars * 4 * samplesPerLayerBeat);
        auto riff = makeRiff({ramp(length)}, row.layerBpm, row.sourceRate, row.bars);
        playback->playRiff(riff, false, 1);
        const int n = 700;
        const auto out = render(*playback, n, row.beat, row.tempo);
        const double start = std::fmod(row.beat, row.bars * 4.0) * samplesPerLayerBeat;
        const double step = row.tempo / row.layerBpm * row.sourceRate / row.engineRate;
        for (int k : {0, 1, 350, 699})
            EXPECT_NEAR(out.main.getSample(0, k), (start + k * step) / length, 2e-5) << k;
        EXPECT_EQ(out.main.getSample(1, 350), out.main.getSample(0, 350)); // mono on both sides
    }
}

TEST(RiffPlayback, ReverseMirrorsTheLayerInPhase)
{
    auto playback = preparedPlayback();
    const int length = 4 * samplesPerBeat;
    playback->playRiff(riffOf({ramp(length)}), false, 1);
    playback->setMixerLayerReverse(0, true);
    const auto out = render(*playback, 100, 1.0);
    for (int k : {0, 50, 99})
    {
        const int j = samplesPerBeat + k;
        EXPECT_NEAR(out.main.getSample(0, k), float(length - 1 - j) / length, 1e-6f) << k;
    }
}

TEST(RiffPlayback, MuteSoloAndBuses)
{
    struct Row
    {
        std::array<bool, 3> muted, solo;
        std::array<float, 3> expected;
    };
    const Row rows[] = {
        {{false, false, false}, {false, false, false}, {0.1f, 0.2f, 0.4f}},
        {{false, true, false}, {false, false, false}, {0.1f, 0.0f, 0.4f}},
        {{false, false, false}, {false, true, false}, {0.0f, 0.2f, 0.0f}},
        {{false, true, false}, {false, true, false}, {0.0f, 0.0f, 0.0f}}, // the soloed layer muted: silence
    };
    for (const auto& row : rows)
    {
        auto playback = preparedPlayback();
        playback->playRiff(riffOf({constant(96000, 0.1f), constant(96000, 0.2f), constant(96000, 0.4f)}),
                           false, 3);
        for (int i = 0; i < 3; ++i)
        {
            playback->setMixerLayerMute(i, row.muted[size_t(i)]);
            playback->setMixerLayerSolo(i, row.solo[size_t(i)]);
        }
        const auto out = render(*playback, 256, 0.0, bpm, 0, 18, true);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out.main.getSample(2 * i + 2, 100), row.expected[size_t(i)], 1e-6f) << i;
    }

    // The layers of the effects mask go to the effects bus; in eight-channel mode layer 3 also leaves on 8-9.
    auto playback = preparedPlayback();
    playback->playRiff(riffOf({constant(96000, 0.1f), constant(96000, 0.2f), constant(96000, 0.3f),
                               constant(96000, 0.4f, 2)}),
                       false, 4);
    const auto out = render(*playback, 256, 0.0, bpm, 0b0010, 18, true);
    EXPECT_NEAR(out.fx.getSample(0, 10), 0.2f, 1e-6f);
    EXPECT_NEAR(out.main.getSample(0, 10), 0.8f, 1e-6f);
    EXPECT_NEAR(out.main.getSample(8, 10), 0.4f, 1e-6f);
    EXPECT_NEAR(out.main.getSample(9, 10), 0.4f, 1e-6f);
    EXPECT_EQ(out.main.getSample(10, 10), 0.0f);
}

TEST(RiffPlayback, NewLayersFadeInWhileContinuingOnesCarryOn)
{
    auto playback = preparedPlayback();
    playback->playRiff(riffOf({constant(96000, 0.5f), constant(96000, 0.5f), constant(96000, 0.5f)}), false,
                       2);
    auto out = render(*playback, 512, 0.0, bpm, 0, 18, true);
    EXPECT_EQ(out.main.getSample(2, 0), 0.5f);
    EXPECT_EQ(out.main.getSample(4, 0), 0.5f);
    EXPECT_EQ(out.main.getSample(6, 0), 0.0f);
    EXPECT_NEAR(out.main.getSample(6, 511), 0.5f * 511.0f / 1024.0f, 1e-6f);
    out = render(*playback, 512, 512.0 / samplesPerBeat, bpm, 0, 18, true); // the fade carries on
    EXPECT_NEAR(out.main.getSample(6, 0), 0.5f * 512.0f / 1024.0f, 1e-6f);
    EXPECT_NEAR(out.main.getSample(6, 511), 0.5f * 1023.0f / 1024.0f, 1e-6f);
    out = render(*playback, 512, 1024.0 / samplesPerBeat, bpm, 0, 18, true);
    EXPECT_EQ(out.main.getSample(6, 0), 0.5f);
}

// The pump dips to 1 - depth on every beat and is back at full level half a beat later.
TEST(RiffPlayback, PumpFollowsTheBeat)
{
    auto playback = preparedPlayback();
    playback->playRiff(riffOf({constant(96000, 1.0f)}), false, 1);
    playback->setMixerLayerPump(0, true);
    render(*playback, 2000, 0.0, 0.0); // let the 20 ms ramp finish
    const auto out = render(*playback, samplesPerBeat, 1.0);
    EXPECT_NEAR(out.main.getSample(0, 0), 0.15f, 1e-4f);
    EXPECT_NEAR(out.main.getSample(0, samplesPerBeat / 2), 1.0f, 1e-4f);
    EXPECT_NEAR(out.main.getSample(0, samplesPerBeat / 4), 1.0f - 0.85f * 0.5f, 1e-3f);

    playback->setMixerLayerPump(0, false); // switched off on the beat: ramps out over 960 samples
    const auto off = render(*playback, 2000, 2.0, 0.0);
    EXPECT_NEAR(off.main.getSample(0, 479), 1.0f - 0.85f * 0.5f, 1e-2f);
    EXPECT_NEAR(off.main.getSample(0, 1500), 1.0f, 1e-6f);
}

TEST(RiffPlayback, ATempoOfZeroHoldsTheLayerStill)
{
    auto playback = preparedPlayback();
    playback->playRiff(riffOf({ramp(96000)}), false, 1);
    const auto out = render(*playback, 256, 1.5, 0.0);
    EXPECT_TRUE(std::isfinite(out.main.getSample(0, 0)));
    EXPECT_EQ(out.main.getSample(0, 0), out.main.getSample(0, 255));
    EXPECT_NEAR(out.main.getSample(0, 0), 1.5f / 4.0f, 1e-6f);

    // A host position or tempo that is no number holds the layer instead of reading anywhere.
    for (double beat : {std::nan(""), double(INFINITY)})
        EXPECT_TRUE(std::isfinite(render(*playback, 256, beat, 120.0).main.getSample(0, 100)));
    EXPECT_TRUE(std::isfinite(render(*playback, 256, 1.0, std::nan("")).main.getSample(0, 100)));
}

// Installations while an audio thread plays: every copy it may hold stays alive until its block ends, and
// every retired copy is freed once no block can reach it.
TEST(RiffInstallation, ConcurrentInstallsKeepCopiesAliveWhileTheyPlay)
{
    RiffHistory history; // outlives the playback engine and its workers, as in the processor
    auto playback = preparedPlayback();
    std::vector<Riff> riffs;
    for (int i = 0; i < 4; ++i)
    {
        riffs.push_back(riffOf({constant(4096, 0.1f * float(i + 1)), ramp(2048)}));
        history.addRiff(Riff(riffs.back()));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> main(2, 256), fx(2, 256);
        while (!stop.load())
        {
            main.clear();
            playback->processNextBlock(main, fx, 123.0, 256, blocks * 0.01, 0b10, false, PlaybackMode::Pitch,
                                       0.5f);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round)
    {
        const auto& riff = riffs[size_t(round % 4)];
        if (round % 3 == 0)
            playback->playRiffAsync(riff, history);
        else
            playback->playRiff(riff);
        playback->setLayerLoopParams(1, 0.5f + float(round % 2));
        quelto::test::pumpMessages(2);
    }
    quelto::test::pumpMessages(250);
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    playback->serviceInstallations();
    EXPECT_EQ(playback->retiredCount(), 0u);
}
