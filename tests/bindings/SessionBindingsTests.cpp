/*
 * Drives the server's command callbacks and checks what they leave behind in the session, the
 * audio state and the stored scene. Each test builds its own BindingsRig, calls a callback and
 * then settle() before it reads results. Scene contents are read back through activeScene(), and
 * refused commands are judged by comparing state from before and after.
 */
#include "BindingsRig.h"

#include "core/scene/StudioScene.h"

#include <gtest/gtest.h>

namespace
{
quelto::StudioScene activeScene()
{
    // Loads afresh on each call, so a test sees what is stored now and not a copy taken before the
    // command.
    return quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
}
} // namespace

TEST(SessionBindings, LoadingAJamThatDoesNotExistChangesNothing)
{
    BindingsRig rig("Open jam");
    // Creating only when absent lets the test start the same way whether or not the jam is already
    // there.
    if (!rig.sessions->jamExists("Open jam"))
    {
        ASSERT_TRUE(rig.sessions->createJam("Open jam", ""));
    }
    rig.recordFirstLoop(2.0, [](uint64_t t) { return 0.3f * std::sin(0.01f * float(t)); });
    rig.settle();
    const auto riffs = rig.history.riffs.size();
    // With an empty history the size comparison below would pass even if a refused load had
    // cleared it.
    ASSERT_GT(riffs, 0u);
    const auto players = activeScene().players.size();

    for (const char* name : {"No such jam", "~", "../Open jam", "StudioScenes"})
    {
        rig.server.onLoadJam(name);
        rig.settle();
        EXPECT_EQ(rig.sessions->getJamName(), "Open jam") << name;
        EXPECT_EQ(rig.history.riffs.size(), riffs) << name;
        EXPECT_EQ(activeScene().players.size(), players) << name;
    }
}

TEST(SessionBindings, CreatingATakenJamChangesNothing)
{
    BindingsRig rig("First");
    if (!rig.sessions->jamExists("First"))
    {
        ASSERT_TRUE(rig.sessions->createJam("First", ""));
    }
    // 92 differs from the 120 that a newly created jam gets below, so an unwanted reset would
    // show.
    rig.state.bpm = 92.0;
    rig.server.onCreateJam("First", "");
    rig.settle();
    EXPECT_EQ(rig.state.bpm.load(), 92.0) << "no environment reset for a refused jam";

    rig.server.onCreateJam("Second", "");
    rig.settle();
    EXPECT_EQ(rig.sessions->getJamName(), "Second");
    EXPECT_EQ(rig.state.bpm.load(), 120.0);
    EXPECT_TRUE(rig.history.riffs.size() <= 1u);
}

// Loading a scene makes it the active one and installs its section lengths; the settings that play stay as
// they are, and a name that is no scene changes nothing at all.
TEST(SessionBindings, LoadingASceneMakesItActiveWithItsLengthsAndNothingElse)
{
    BindingsRig rig;
    quelto::StudioScene loud;
    loud.id = loud.name = "Loud";
    loud.keyRoot = 7;
    // Saved as 1 then 4 but expected from getActiveLengths() as 4 then 1: the installed lengths do
    // not keep the saved order.
    loud.activeLengths = {1.0f, 4.0f};
    loud.players.resize(2);
    loud.players[1].id = 3;
    ASSERT_TRUE(loud.save());
    // Differs from the scene's 7, so the check after loading can tell a kept key from a loaded
    // one.
    rig.state.keyRoot = 3;
    rig.state.fadeMultiplier = 1.0f;
    // Copies the atomic flags into plain bools, so that two snapshots can be compared as whole
    // vectors.
    const auto active = [&] {
        std::vector<bool> slots;
        for (auto& slot : rig.state.playerSlotActive)
            slots.push_back(slot.load());
        return slots;
    };
    const auto players = active();

    rig.server.onLoadScene("Loud");
    rig.settle();
    EXPECT_EQ(quelto::StudioScene::getActiveSceneId(), "Loud");
    EXPECT_EQ(rig.sessions->getActiveLengths(), (std::vector<float>{4.0f, 1.0f}));
    EXPECT_EQ(rig.state.keyRoot.load(), 3);
    EXPECT_EQ(active(), players);
    EXPECT_FALSE(rig.state.fadeGateClosed.load());
    EXPECT_EQ(rig.state.fadeMultiplier.load(), 1.0f);

    for (const char* name : {"Nope", "../elsewhere", ""})
    {
        rig.server.onLoadScene(name);
        rig.settle();
        EXPECT_EQ(quelto::StudioScene::getActiveSceneId(), "Loud") << name;
        EXPECT_EQ(rig.sessions->getActiveLengths(), (std::vector<float>{4.0f, 1.0f})) << name;
        // A refused name must not have been turned into a new scene either.
        EXPECT_FALSE(quelto::StudioScene::getAvailableScenes().contains(name)) << name;
    }
}

// The scene list is kept for seconds between reads; saving or deleting a scene rebuilds it at once.
TEST(SessionBindings, SavingOrDeletingASceneRebuildsTheSceneList)
{
    BindingsRig rig;
    // Asks the server and not the scene class, because the list being tested is the one the server
    // keeps.
    const auto listed = [&] {
        juce::StringArray ids;
        for (const auto& scene : rig.server.getStudioScenes())
            ids.add(scene["id"].toString());
        return ids;
    };
    ASSERT_FALSE(listed().contains("Gig")); // the list is now kept
    rig.server.onSaveScene("Gig");
    rig.settle();
    EXPECT_TRUE(listed().contains("Gig"));
    rig.server.onDeleteScene("Gig");
    rig.settle();
    EXPECT_FALSE(listed().contains("Gig"));
}

TEST(SessionBindings, PlayerCommandsWithoutAPlayerChangeNobody)
{
    BindingsRig rig;
    const auto before = activeScene().players;
    rig.server.onUpdatePlayerName(-1, "Nobody");
    rig.server.onUpdatePlayerColor(-1, "#FF0000");
    rig.server.onRemovePlayer(-1);
    rig.server.onSetNudge(-1, 2.0f);
    rig.settle();
    const auto after = activeScene().players;
    ASSERT_EQ(after.size(), before.size());
    // The size check catches a removed or added player; this loop catches one renamed or given the
    // id -1.
    for (const auto& player : after)
    {
        EXPECT_NE(player.id, -1);
        EXPECT_NE(player.name, "Nobody");
    }
}

TEST(SessionBindings, PlayerColourReachesTheSceneAndTheLayerColours)
{
    BindingsRig rig;
    rig.server.onUpdatePlayerColor(2, "#FF0000");
    rig.settle();
    const auto scene = activeScene();
    const auto found =
        std::find_if(scene.players.begin(), scene.players.end(), [](auto& p) { return p.id == 2; });
    ASSERT_NE(found, scene.players.end());
    EXPECT_EQ(found->color, "#FF0000");
    // Player ids count from 1 and colours from 0, so player 2 owns entry 1. The hex text gains a
    // full alpha byte: #FF0000 becomes 0xFFFF0000.
    EXPECT_EQ(rig.state.layerColors[1].load(), 0xFFFF0000u);

    // If id 9 were clamped to index 7 instead of being ignored, this value would turn green.
    const auto untouched = rig.state.layerColors[7].load();
    rig.server.onUpdatePlayerColor(9, "#00FF00");
    rig.settle();
    EXPECT_EQ(rig.state.layerColors[7].load(), untouched);
}

TEST(SessionBindings, BeatsPerBarAndNudgeAreClamped)
{
    BindingsRig rig;
    struct Case
    {
        int beats;
        float nudge;
        int expectedBeats;
        float expectedNudge;
    };
    // Each case crosses one end of both ranges: 4 beats rise to 5 and 20 fall to 15, while nudges
    // of 10 and -7.5 stop at 3 and -3.
    for (auto c : {Case{4, 10.0f, 5, 3.0f}, Case{20, -7.5f, 15, -3.0f}})
    {
        rig.server.onSetBeatsPerBar(1, c.beats);
        rig.server.onSetNudge(1, c.nudge);
        rig.settle();
        const auto player = activeScene().players.front();
        EXPECT_EQ(player.beatsPerBar, c.expectedBeats);
        EXPECT_FLOAT_EQ(player.nudgePct, c.expectedNudge);
    }
}
