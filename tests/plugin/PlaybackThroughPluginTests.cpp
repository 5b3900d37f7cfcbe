// Riff playback judged by what the built plug-in plays when the host changes its tempo under a take.
#include "Measure.h"
#include "PluginRig.h"

#include "support/Pitch.h"

#include <gtest/gtest.h>

using quelto::test::PluginRig;
namespace m = quelto::test::measure;

namespace
{
struct HostSetting
{
    int block;
    double rate;
};

void PrintTo(const HostSetting& setting, std::ostream* out)
{
    *out << setting.block << " samples at " << setting.rate << " Hz";
}

class StretchedPlaybackThroughPlugin : public testing::TestWithParam<HostSetting>
{
};

// A 440 Hz take of one bar at 120 bpm, played in the time-stretch mode at other host tempos, keeps its
// pitch at every host block size: the stretcher is fed the source without a seam at any block edge.
TEST_P(StretchedPlaybackThroughPlugin, KeepsThePitchOfTheTakeAtEveryTempo)
{
    constexpr double hz = 440.0; // a whole number of cycles in a bar of 120 bpm: the take loops seamlessly
    const auto setting = GetParam();
    PluginRig rig(setting.rate, setting.block);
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
        rig.host.transport.bpm = bpm;
        rig.play(1.0); // the crossfade into the stretcher and its latency pass
        const auto out = rig.play(1.0)[0];
        const double heard = quelto::test::pitchOf(out, rate, 60.0);
        RecordProperty("cents at " + std::to_string(int(bpm)) + " bpm", std::to_string(m::cents(heard, hz)));
        EXPECT_NEAR(m::cents(heard, hz), 0.0, 3.0) << "at " << bpm << " bpm: " << heard << " Hz";
        EXPECT_GT(m::rms(out), 0.05) << "at " << bpm << " bpm the take is not heard";
    }
    EXPECT_TRUE(rig.allSettled()) << "a command was not taken up";
}

INSTANTIATE_TEST_SUITE_P(Blocks, StretchedPlaybackThroughPlugin,
                         testing::Values(HostSetting{32, 48000.0}, HostSetting{64, 48000.0},
                                         HostSetting{100, 44100.0}, HostSetting{128, 44100.0},
                                         HostSetting{480, 48000.0}, HostSetting{512, 44100.0},
                                         HostSetting{1024, 48000.0}),
                         [](const testing::TestParamInfo<HostSetting>& info) {
                             return "Of" + std::to_string(info.param.block) + "At" +
                                    std::to_string(int(info.param.rate)) + "Hz";
                         });
} // namespace
