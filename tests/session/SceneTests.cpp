/*
 * Checks how scenes travel between StudioScene objects and JSON files in a scratch home, and how
 * input ids are compared. Most tests place raw text with write(), load it by id and look at the
 * fields or at origin(), which records how the read went and decides what a later save may do to
 * the file. The wrapper mode override is shared state that outlives a test, so it is cleared at
 * the end of whatever sets it.
 */
#include "core/scene/StudioScene.h"
#include "SessionFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using quelto::StudioScene;

namespace
{
struct Scenes : testing::Test
{
    quelto::test::ScratchHome home;
    // HOME already points at the scratch folder here, since the fixture's members are built before
    // SetUp runs.
    void SetUp() override { StudioScene::scenesFolder().createDirectory(); }
    void TearDown() override { quelto::overrideWrapperModeForTesting({}); }
    void write(const juce::String& id, const juce::String& json)
    {
        StudioScene::scenesFolder().getChildFile(id + ".json").replaceWithText(json);
    }
};
} // namespace

TEST_F(Scenes, SavesAndLoadsEveryField)
{
    StudioScene scene;
    scene.id = "live";
    scene.metronome = true;
    scene.keyScale = 7;
    scene.playbackMode = "timestretch";
    scene.activeLengths = {1.0f, 4.0f};
    scene.pumpDepth = 0.5f;
    scene.audioDeviceState = "<DEVICESETUP/>";
    scene.players[0].assignedInputs = {"stereo_2", "disabled_mono_3"};
    scene.players[0].nudgePct = -2.5f;
    ASSERT_TRUE(scene.save());
    const auto back = StudioScene::load("live");
    // Comparing the whole JSON text also covers the fields left at their defaults.
    EXPECT_EQ(juce::JSON::toString(back.toJson()), juce::JSON::toString(scene.toJson()));
    const auto keys = scene.toJson().getDynamicObject()->getProperties();
    // Key order is pinned too: positions count from 0, so a key inserted earlier in the object
    // shifts these two.
    EXPECT_EQ(keys.getName(22).toString(), "activeLengths");
    EXPECT_EQ(keys.getName(24).toString(), "players");
}

TEST_F(Scenes, ReadsMissingAndOlderKeysByTheRules)
{
    // Makes the mode's default input stereo_1, so that it can be told apart from the fixed mono_1
    // that files without players or inputs get.
    quelto::overrideWrapperModeForTesting(true);
    write("noid", "{\"name\": \"x\"}");
    write("empty", "{\"players\": []}");
    // The number 5 is no player and is dropped, leaving three of the four entries. An empty list
    // means no inputs and stays empty, whereas an empty single input falls back to mono_1.
    write("old", "{\"players\": [{\"id\": 2, \"assignedInput\": \"stereo_4\"}, {\"assignedInputs\": []}, 5,"
                 " {\"assignedInput\": \"\"}]}");
    write("array", "[1, 2]");

    EXPECT_EQ(StudioScene::load("noid").id, "default");
    EXPECT_EQ(StudioScene::load("noid").players[0].assignedInputs, std::vector<juce::String>{"mono_1"});
    EXPECT_EQ(StudioScene::load("empty").players[0].assignedInputs, std::vector<juce::String>{"stereo_1"});
    const auto old = StudioScene::load("old");
    ASSERT_EQ(old.players.size(), 3u);
    EXPECT_EQ(old.players[0].assignedInputs, std::vector<juce::String>{"stereo_4"});
    EXPECT_TRUE(old.players[1].assignedInputs.empty());
    EXPECT_EQ(old.players[2].assignedInputs, std::vector<juce::String>{"mono_1"});
    // Valid JSON that is not an object gives a default scene under the requested id, unlike an
    // object without an id, which becomes "default".
    const auto array = StudioScene::load("array");
    EXPECT_EQ(array.id, "array");
    EXPECT_EQ(array.players[0].assignedInputs, std::vector<juce::String>{"stereo_1"});
}

TEST_F(Scenes, ATimedOutReadIsNeverSavedOverTheRealScene)
{
    // A pipe with no writer never finishes reading, like a drive that hangs.
    const auto file = StudioScene::sceneFile("stuck");
    ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    auto scene = StudioScene::load("stuck");
    EXPECT_EQ(scene.origin(), StudioScene::Origin::TimedOut);
    scene.metronome = true;
    EXPECT_FALSE(scene.save());
    struct stat status
    {
    };
    // Asks for the file type instead of reading, which would block on the pipe. A save that went
    // through would have left a regular file here.
    ASSERT_EQ(stat(file.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Let the abandoned reader finish.
    juce::FileOutputStream(file).flush();
    file.deleteFile();
}

TEST_F(Scenes, AnUnparsableSceneIsKeptAsideBeforeItIsReplaced)
{
    write("broken", "{\"id\": \"broken\", \"metro");
    auto scene = StudioScene::load("broken");
    EXPECT_EQ(scene.origin(), StudioScene::Origin::Unreadable);
    ASSERT_TRUE(scene.save());
    ASSERT_TRUE(scene.save()); // the second save must not put the good file aside
    // The suffix varies, so the file is found by pattern. Its name no longer ends in .json, which
    // keeps it out of the scene list checked below.
    auto aside =
        StudioScene::scenesFolder().findChildFiles(juce::File::findFiles, false, "broken.json.unreadable-*");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside[0].loadFileAsString(), "{\"id\": \"broken\", \"metro");
    EXPECT_EQ(StudioScene::load("broken").origin(), StudioScene::Origin::Built);
    EXPECT_EQ(StudioScene::getAvailableScenes(), juce::StringArray("broken"));
}

TEST_F(Scenes, ListsScenesNewestFirstWithTheActiveOneAhead)
{
    for (auto id : {"b", "a", "c"})
    {
        write(id, "{}");
        // Spaces out the modification times, so that newest first means c, a, b.
        juce::Thread::sleep(15);
    }
    StudioScene::scenesFolder().getChildFile("active_scene.txt").replaceWithText("  c \n");
    EXPECT_EQ(StudioScene::getActiveSceneId(), "c");
    // One second after the epoch makes c the oldest, so only being active can still put it first.
    StudioScene::scenesFolder().getChildFile("c.json").setLastModificationTime(juce::Time(1000));
    EXPECT_EQ(StudioScene::getAvailableScenes(), juce::StringArray({"c", "a", "b"}));
    // An active id without a file is neither listed nor moves another scene ahead, so c drops to
    // the end by its age.
    StudioScene::setActiveSceneId("nofile");
    EXPECT_EQ(StudioScene::getAvailableScenes(), juce::StringArray({"a", "b", "c"}));
    for (auto bad : {"../x", "a/b", "..", ""})
    {
        StudioScene::setActiveSceneId(bad);
        EXPECT_EQ(StudioScene::getActiveSceneId(), "nofile") << bad;
        StudioScene scene;
        scene.id = bad;
        EXPECT_FALSE(scene.save()) << bad;
    }
    for (auto id : {"a", "b", "c"})
        StudioScene::deleteScene(id);
    EXPECT_EQ(StudioScene::getAvailableScenes(), juce::StringArray("default"));
}

TEST(Inputs, ClashesAndModes)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool clash;
    };
    // The same number clashes across mono, stereo and disabled forms, but 0 clashes only with the
    // identical id. 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits.
    for (auto c : {Case{"mono_3", "stereo_3", true}, Case{"disabled_stereo_2", "stereo_2", true},
                   Case{"mono_0", "stereo_0", false}, Case{"mono_0", "mono_0", true},
                   Case{"mono_1", "mono_2", false}, Case{"x", "stereo_1", false},
                   // Numbers beyond any device are no input, and never wrap round onto a real one.
                   Case{"stereo_4294967297", "stereo_1", false}, Case{"mono_4294967298", "mono_2", false}})
        EXPECT_EQ(StudioScene::isInputConflict(c.a, c.b), c.clash) << c.a << " " << c.b;

    // Wrapper mode accepts stereo_1 to stereo_8 here, disabled or not, and no mono input.
    quelto::overrideWrapperModeForTesting(true);
    for (auto id : {"stereo_8", "disabled_stereo_8"})
        EXPECT_TRUE(quelto::inputExistsInCurrentMode(id)) << id;
    for (auto id : {"stereo_9", "stereo_0", "mono_1", "stereo_4294967297", "stereo_-1"})
        EXPECT_FALSE(quelto::inputExistsInCurrentMode(id)) << id;
    EXPECT_EQ(quelto::defaultPlayerInputId(), "stereo_1");
    quelto::overrideWrapperModeForTesting(false);
    EXPECT_TRUE(quelto::inputExistsInCurrentMode("mono_12"));
    EXPECT_EQ(quelto::defaultPlayerInputId(), "mono_1");
    // This test has no fixture whose TearDown would clear the override.
    quelto::overrideWrapperModeForTesting({});
}
