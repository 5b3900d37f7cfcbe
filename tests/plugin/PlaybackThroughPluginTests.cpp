// Riff playback judged by what the instrument plays when the tempo changes under a take: the host's tempo
// for the built plug-in, the player's tempo command for the standalone application.
#include "Measure.h"
#include "PluginRig.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

using quelto::test::PluginRig;
namespace m = quelto::test::measure;

namespace
{
using quelto::test::Path;

struct BlockSetting
{
    int block;
    double rate;
    Path path = Path::hosted;
};

void PrintTo(const BlockSetting& setting, std::ostream* out)
{
    *out << quelto::test::nameOf(setting.path) << ", " << setting.block << " samples at " << setting.rate
         << " Hz";
}

std::string nameOf(const testing::TestParamInfo<BlockSetting>& info)
{
    return "Of" + std::to_string(info.param.block) + "At" + std::to_string(int(info.param.rate)) + "Hz";
}

class StretchedPlaybackThroughPlugin : public testing::TestWithParam<BlockSetting>
{
};

// A 440 Hz take of one bar at 120 bpm, played in the time-stretch mode at other tempos, keeps its pitch at
// every block size: the stretcher is fed the source without a seam at any block edge.
TEST_P(StretchedPlaybackThroughPlugin, KeepsThePitchOfTheTakeAtEveryTempo)
{
    constexpr double hz = 440.0; // a whole number of cycles in a bar of 120 bpm: the take loops seamlessly
    const auto setting = GetParam();
    PluginRig rig(setting.rate, setting.block, setting.path);
    ASSERT_TRUE(rig.ready()) << rig.why();
    const double rate = setting.rate;
    const quelto::test::Signal tone = [&](int64_t at) {
        return 0.3f * float(std::sin(2.0 * m::pi * hz * double(at) / rate));
    };
    rig.play(2.5, tone);
    rig.send(R"({"type":"TRIGGER_SECTION","bars":1,"playerId":1})");
    rig.send(R"({"type":"SET_PLAYBACK_MODE","mode":"timestretch"})");
    const double heardAt120 = quelto::test::pitchOf(rig.play(1.0)[0], rate, 60.0);
    ASSERT_NEAR(m::cents(heardAt120, hz), 0.0, 3.0) << "the take does not play at 120 bpm";

    for (const double bpm : {72.0, 100.0, 163.0})
    {
        rig.setTempo(bpm);
        rig.play(1.0); // the crossfade into the stretcher and its latency pass
        const auto out = rig.play(1.0)[0];
        const double heard = quelto::test::pitchOf(out, rate, 60.0);
        RecordProperty("cents at " + std::to_string(int(bpm)) + " bpm", std::to_string(m::cents(heard, hz)));
        std::printf("%s, blocks of %d at %d Hz, %d bpm: %+.2f cents\n", quelto::test::nameOf(setting.path),
                    setting.block, int(rate), int(bpm), m::cents(heard, hz));
        EXPECT_NEAR(m::cents(heard, hz), 0.0, 3.0) << "at " << bpm << " bpm: " << heard << " Hz";
        EXPECT_GT(m::rms(out), 0.05) << "at " << bpm << " bpm the take is not heard";
    }
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
}

INSTANTIATE_TEST_SUITE_P(Blocks, StretchedPlaybackThroughPlugin,
                         testing::Values(BlockSetting{32, 48000.0}, BlockSetting{64, 48000.0},
                                         BlockSetting{100, 44100.0}, BlockSetting{128, 44100.0},
                                         BlockSetting{480, 48000.0}, BlockSetting{512, 44100.0},
                                         BlockSetting{1024, 48000.0}),
                         nameOf);
// The standalone application's device at the small and odd blocks live players choose, its tempo set from
// the browser.
INSTANTIATE_TEST_SUITE_P(Standalone, StretchedPlaybackThroughPlugin,
                         testing::Values(BlockSetting{32, 44100.0, Path::standalone},
                                         BlockSetting{64, 48000.0, Path::standalone},
                                         BlockSetting{100, 44100.0, Path::standalone}),
                         nameOf);

struct LongSetting
{
    Path path;
    double bpm;
    int block;
    double rate;
};

void PrintTo(const LongSetting& setting, std::ostream* out)
{
    *out << quelto::test::nameOf(setting.path) << ", " << setting.bpm << " bpm, " << setting.block
         << " samples at " << setting.rate << " Hz";
}

class LongPlaybackThroughPlugin : public testing::TestWithParam<LongSetting>
{
};

// Sections of 3, 5, 6 and 7 bars are offered to the players. A 3-bar section with one click plays for more
// than 160 beats, longer than any cycle of the beat grid a clock might keep short of the players' own
// counting: each click comes 12 beats after the one before, to the sample.
TEST_P(LongPlaybackThroughPlugin, AThreeBarSectionKeepsItsPlaceBeatAfterBeat)
{
    constexpr int bars = 3;
    const auto setting = GetParam();
    PluginRig rig(setting.rate, setting.block, setting.path);
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.setTempo(setting.bpm);
    const double loopSamples = bars * 4 * 60.0 / setting.bpm * setting.rate;
    const auto period = int64_t(std::lround(loopSamples));
    rig.captureLoop([=](int64_t at) { return at % period == period / 4 ? 0.8f : 0.0f; }, bars);

    const auto out = rig.play(164 * 60.0 / setting.bpm)[0];
    const int first = m::loudestSample(m::slice(out, setting.rate, 0.0, loopSamples / setting.rate));
    ASSERT_GT(std::abs(out[size_t(first)]), 0.3f) << "the section is not heard";
    int previous = first, loops = 0;
    double worst = 0.0;
    // Each next click is looked for within half a loop of where it belongs.
    for (double expected = first + loopSamples; expected + loopSamples / 2 < double(out.size());
         expected += loopSamples, ++loops)
    {
        const auto from = size_t(expected - loopSamples / 2);
        const m::Samples window(out.begin() + long(from), out.begin() + long(from + size_t(loopSamples)));
        const int at = int(from) + m::loudestSample(window);
        const double error = at - (previous + loopSamples);
        if (std::abs(error) > std::abs(worst))
            worst = error;
        EXPECT_NEAR(at - previous, loopSamples, 2.0) << "loop " << loops + 1 << " at sample " << at;
        previous = at;
    }
    std::printf("%s, %d bpm, blocks of %d at %d Hz: %d loops, worst %.1f samples off\n",
                quelto::test::nameOf(setting.path), int(setting.bpm), setting.block, int(setting.rate), loops,
                worst);
    EXPECT_GE(loops, 12);
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
}

INSTANTIATE_TEST_SUITE_P(Paths, LongPlaybackThroughPlugin,
                         testing::Values(LongSetting{Path::hosted, 163.0, 64, 48000.0},
                                         LongSetting{Path::standalone, 163.0, 32, 44100.0},
                                         LongSetting{Path::standalone, 72.0, 100, 48000.0}),
                         [](const testing::TestParamInfo<LongSetting>& info) {
                             return std::string(quelto::test::nameOf(info.param.path)) + "At" +
                                    std::to_string(int(info.param.bpm)) + "Bpm" +
                                    std::to_string(info.param.block) + "Samples";
                         });
} // namespace
