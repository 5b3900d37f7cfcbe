// The scene and player commands of a band, judged by what the built plug-in plays: each player plays a tone
// of its own into its own input, and every step says which tones the main output must carry.
#include "Measure.h"
#include "PluginRig.h"

#include "core/scene/StudioScene.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using quelto::test::PluginRig;
namespace m = quelto::test::measure;

namespace
{
constexpr double rate = 48000.0;
// Player n plays tones[n - 1] into stereo input n, which is where a plug-in host's players start.
constexpr double tones[] = {220.0, 330.0, 440.0};
constexpr int band = 3;

// Renders `seconds` with every player's tone on its input and gives each tone's amplitude in the main
// output's left channel over the last half second.
std::array<double, band> heard(PluginRig& rig, double seconds)
{
    const auto out = rig.instrument->render(int64_t(seconds * rate), [](int channel, int64_t at) {
        const int player = channel / 2;
        return channel % 2 == 0 && player < band
                   ? 0.2f * float(std::sin(2.0 * m::pi * tones[player] * double(at) / rate))
                   : 0.0f;
    });
    const m::Samples left(out.getReadPointer(0), out.getReadPointer(0) + out.getNumSamples());
    const auto tail = m::slice(left, rate, seconds - 0.5, 0.5);
    std::array<double, band> amplitudes{};
    for (int p = 0; p < band; ++p)
        amplitudes[size_t(p)] = m::amplitudeAt(tail, tones[p], rate);
    return amplitudes;
}
} // namespace

TEST(BandCommands, ScenesAndInputChoicesLeaveEveryChosenInputHeard)
{
    PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.send(R"({"type":"ADD_PLAYER","color":"#FF0000","emoji":""})");
    rig.send(R"({"type":"ADD_PLAYER","color":"#00FF00","emoji":""})");
    quelto::StudioScene solo; // a scene of one player, saved beside the band's own
    solo.id = solo.name = "Solo";
    ASSERT_TRUE(solo.save());
    const auto bandScene = quelto::StudioScene::getActiveSceneId();
    const auto reference = heard(rig, 3.0);
    for (int p = 0; p < band; ++p)
        ASSERT_GT(reference[size_t(p)], 0.01) << "player " << p + 1 << " is not heard to begin with";

    struct Step
    {
        std::string command;
        std::array<bool, band> audible;
        juce::String activeScene;
    };
    const Step steps[] = {
        // A name with no scene changes nothing: not the players, not the fade, not the active scene.
        {R"({"type":"LOAD_SCENE","name":"Nope"})", {true, true, true}, bandScene},
        {R"({"type":"UPDATE_PLAYER_INPUTS","playerId":2,"inputs":["disabled_stereo_2"]})",
         {true, false, true},
         bandScene},
        // Choosing the input again switches it on.
        {R"({"type":"UPDATE_PLAYER_INPUT","playerId":2,"tabName":"stereo_2"})",
         {true, true, true},
         bandScene},
        // A scene that exists becomes the active one; what plays stays as it is.
        {R"({"type":"LOAD_SCENE","name":"Solo"})", {true, true, true}, "Solo"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.command);
        rig.send(step.command);
        const auto now = heard(rig, 2.0);
        juce::String levels;
        for (int p = 0; p < band; ++p)
        {
            const double relative = now[size_t(p)] / reference[size_t(p)];
            levels << juce::String(relative, 3) << " ";
            if (step.audible[size_t(p)])
                EXPECT_GT(relative, 0.7) << "player " << p + 1 << " went quiet";
            else
                EXPECT_LT(relative, 0.01) << "player " << p + 1 << " is still heard";
        }
        EXPECT_EQ(quelto::StudioScene::getActiveSceneId(), step.activeScene);
        RecordProperty(step.command, ("levels against the start " + levels).toStdString());
    }
    EXPECT_TRUE(rig.allSettled());
}

// A scene loaded while the band plays keeps its own settings for the next start, with the changes made while
// it was active; the scene it replaced keeps the changes made before.
TEST(BandCommands, EachSceneKeepsItsOwnSettingsAndTheChangesMadeWhileItWasActive)
{
    quelto::StudioScene gig;
    gig.id = gig.name = "Gig";
    gig.keyRoot = 7;
    gig.quantize = true;
    ASSERT_TRUE(gig.save());
    const auto first = quelto::StudioScene::getActiveSceneId();
    {
        PluginRig rig; // which turns the metronome off
        ASSERT_TRUE(rig.ready()) << rig.why();
        rig.send(R"({"type":"SET_PUMP_DEPTH","value":0.25})");
        rig.send(R"({"type":"LOAD_SCENE","name":"Gig"})");
        rig.send(R"({"type":"SET_METRONOME","enabled":true})");
        ASSERT_TRUE(rig.allSettled());
        ASSERT_EQ(quelto::StudioScene::getActiveSceneId(), "Gig");
    }
    const auto left = quelto::StudioScene::load(first);
    EXPECT_FLOAT_EQ(left.pumpDepth, 0.25f);
    EXPECT_FALSE(left.metronome);
    const auto loaded = quelto::StudioScene::load("Gig");
    EXPECT_EQ(loaded.keyRoot, 7) << "the settings that played were written over the loaded scene";
    EXPECT_TRUE(loaded.quantize);
    EXPECT_FLOAT_EQ(loaded.pumpDepth, 0.85f);
    EXPECT_TRUE(loaded.metronome) << "a change made while the scene was active is lost";
}

namespace
{
struct BandSetting
{
    quelto::test::Path path;
    double bpm;
    int block;
};

class BandCommandsAtSetting : public testing::TestWithParam<BandSetting>
{
};

// Names and ids that name nothing, or would reach outside their folders, change nothing that plays, at a
// slow and a fast tempo and in small and odd blocks, in a host and in the standalone application.
TEST_P(BandCommandsAtSetting, NamesAndIdsThatNameNothingLeaveTheBandPlaying)
{
    const std::string longName(3000, 'x');
    const auto [path, bpm, block] = GetParam();
    PluginRig rig(rate, block, path);
    ASSERT_TRUE(rig.ready()) << rig.why();
    rig.setTempo(bpm);
    if (path == quelto::test::Path::hosted)
        rig.send(R"({"type":"SET_BPM","bpm":)" + std::to_string(bpm) + "}");
    rig.send(R"({"type":"ADD_PLAYER","color":"#FF0000","emoji":""})");
    rig.send(R"({"type":"ADD_PLAYER","color":"#00FF00","emoji":""})");
    // The standalone application gives its players mono inputs: here each plays into stereo input n, as
    // in a host.
    for (int p = 1; p <= band; ++p)
        rig.send(R"({"type":"UPDATE_PLAYER_INPUT","playerId":)" + std::to_string(p) +
                 R"(,"tabName":"stereo_)" + std::to_string(p) + R"("})");
    const auto scene = quelto::StudioScene::getActiveSceneId();
    const auto reference = heard(rig, 1.5);
    for (int p = 0; p < band; ++p)
        ASSERT_GT(reference[size_t(p)], 0.01) << "player " << p + 1 << " is not heard to begin with";

    const std::pair<std::string, std::array<bool, band>> steps[] = {
        {R"({"type":"LOAD_SCENE","name":""})", {true, true, true}},
        {R"({"type":"LOAD_SCENE","name":"../../x"})", {true, true, true}},
        {R"({"type":"LOAD_SCENE","jamId":"../scenes/../../x"})", {true, true, true}},
        {R"({"type":"LOAD_SCENE","name":")" + longName + R"("})", {true, true, true}},
        {R"({"type":"LOAD_SCENE","name":"Sc\u00e8ne \u2603 \ud83c\udfb8"})", {true, true, true}},
        {R"({"type":"LOAD_RIFF","riffId":"00000000000000000000000000000001"})", {true, true, true}},
        {R"({"type":"LOAD_RIFF","riffId":"../../x"})", {true, true, true}},
        {R"({"type":"DELETE_RIFF","riffId":"not a riff"})", {true, true, true}},
        // An input past any device's is no input; a switched-off one with a negative number too.
        {R"({"type":"UPDATE_PLAYER_INPUTS","playerId":2,"inputs":["stereo_4294967297"]})",
         {true, false, true}},
        {R"({"type":"UPDATE_PLAYER_INPUTS","playerId":2,"inputs":["disabled_mono_-1"]})",
         {true, false, true}},
        {R"({"type":"UPDATE_PLAYER_INPUT","playerId":2,"tabName":"stereo_2"})", {true, true, true}},
    };
    for (const auto& [command, audible] : steps)
    {
        SCOPED_TRACE(command.substr(0, 80));
        rig.send(command);
        const auto now = heard(rig, 1.0);
        for (int p = 0; p < band; ++p)
        {
            const double relative = now[size_t(p)] / reference[size_t(p)];
            if (audible[size_t(p)])
                EXPECT_GT(relative, 0.7) << "player " << p + 1 << " went quiet";
            else
                EXPECT_LT(relative, 0.01) << "player " << p + 1 << " is still heard";
        }
        EXPECT_EQ(quelto::StudioScene::getActiveSceneId(), scene);
    }
    EXPECT_TRUE(rig.allSettled());
}

INSTANTIATE_TEST_SUITE_P(Table, BandCommandsAtSetting,
                         testing::Values(BandSetting{quelto::test::Path::hosted, 72.0, 32},
                                         BandSetting{quelto::test::Path::hosted, 163.0, 64},
                                         BandSetting{quelto::test::Path::hosted, 72.0, 100},
                                         BandSetting{quelto::test::Path::standalone, 163.0, 32},
                                         BandSetting{quelto::test::Path::standalone, 72.0, 100}),
                         [](const testing::TestParamInfo<BandSetting>& info) {
                             return std::string(quelto::test::nameOf(info.param.path)) + "At" +
                                    std::to_string(int(info.param.bpm)) + "Bpm" +
                                    std::to_string(info.param.block) + "Samples";
                         });
} // namespace
