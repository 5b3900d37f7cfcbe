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
} // namespace
