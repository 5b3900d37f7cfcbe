// Input ids come from clients and from scene files, so their numbers may be anything. Each must name
// one of the host's buses or the device's channels, or nothing, however large, signed or oddly written the
// number is.
#include "Measure.h"
#include "PluginRig.h"

#include "core/scene/StudioScene.h"

#include <gtest/gtest.h>

using quelto::test::PluginRig;
namespace m = quelto::test::measure;

namespace
{
struct InputCase
{
    const char* id;
    bool heard; // names a channel of the sixteen that the host or the device has
};

const InputCase inputCases[] = {
    {"stereo_1", true},
    {"stereo_1500000000", false}, // doubled in an int, this once became a negative channel
    {"stereo_8", true},
    {"stereo_9", false},
    {"stereo_2147483647", false},
    {"stereo_4294967296", false},
    {"stereo_4294967297", false}, // wraps to 1 in 32 bits
    {"stereo_1000000000000", false},
    {"stereo_99999999999999999999999", false},
    {"stereo_0", false},
    {"stereo_-1", false},
    {"stereo_-2147483648", false},
    {"stereo_+1", false},
    {"stereo_1e1", false},
    {"stereo_ 1", false},
    {"mono_1", true},
    {"mono_0", false},
    {"mono_-1", false},
    {"mono_4294967297", false},
    {"mono_2147483647", false},
    {"disabled_stereo_1500000000", false},
    {"stereo_1e3", false},
    {"mono_1e3", false},
    {"stereo_100", false}, // the largest number an id may carry, a pair far beyond the host's
    {"mono_100", false},
};

// Every input channel carries a tone of its own; the level of the main output over the last part of
// `seconds`, or -1 when any output sample is not finite.
double mainLevelWithEveryInputSounding(PluginRig& rig, double seconds)
{
    const auto out = rig.instrument->render(int64_t(seconds * rig.rate), [&](int channel, int64_t at) {
        return 0.2f * float(std::sin(double(at) * 0.02 * double(channel + 1)));
    });
    for (int c = 0; c < out.getNumChannels(); ++c)
        if (!m::allFinite(m::Samples(out.getReadPointer(c), out.getReadPointer(c) + out.getNumSamples())))
            return -1.0;
    const m::Samples left(out.getReadPointer(0), out.getReadPointer(0) + out.getNumSamples());
    return m::rms(m::slice(left, rig.rate, seconds / 2, seconds / 2));
}
} // namespace

class InputIdsFromClients : public testing::TestWithParam<quelto::test::Path>
{
};

// Player 1's input is set through both commands to each id in turn while every channel sounds: the
// instrument survives, the output stays finite, and only ids that name a channel it has are heard. The
// standalone application numbers device channels one by one where a host pairs them into buses, but of the
// ids here the same ones name a channel of sixteen.
TEST_P(InputIdsFromClients, NameAChannelOrNothing)
{
    PluginRig rig(48000.0, 480, GetParam());
    ASSERT_TRUE(rig.ready()) << rig.why();
    for (const auto& c : inputCases)
        for (const std::string& command :
             {R"({"type":"UPDATE_PLAYER_INPUTS","playerId":1,"inputs":[")" + std::string(c.id) + R"("]})",
              R"({"type":"UPDATE_PLAYER_INPUT","playerId":1,"tabName":")" + std::string(c.id) + R"("})"})
        {
            rig.send(command);
            const double level = mainLevelWithEveryInputSounding(rig, 0.6);
            ASSERT_GE(level, 0.0) << command << ": the output is not finite";
            if (c.heard)
                EXPECT_GT(level, 0.01) << command;
            else
                EXPECT_LT(level, 1e-4) << command;
        }
    EXPECT_TRUE(rig.allSettled());
}

INSTANTIATE_TEST_SUITE_P(Paths, InputIdsFromClients,
                         testing::Values(quelto::test::Path::hosted, quelto::test::Path::standalone),
                         [](const testing::TestParamInfo<quelto::test::Path>& info) {
                             return quelto::test::nameOf(info.param);
                         });

// A scene file written by hand or damaged on disk carries the same ids into every player's four slots.
TEST(InputIds, FromASceneFileNameABusOrNothing)
{
    quelto::StudioScene scene;
    scene.players.clear();
    for (int id = 1; id <= 6; ++id)
    {
        quelto::PlayerProfile player;
        player.id = id;
        for (int slot = 0; slot < 4; ++slot)
            player.assignedInputs.push_back(inputCases[size_t(1 + (id * 4 + slot) % 14)].id);
        scene.players.push_back(player);
    }
    ASSERT_TRUE(scene.save());
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    EXPECT_GE(mainLevelWithEveryInputSounding(rig, 1.0), 0.0) << "the output is not finite";
}
