/*
 * Runs SessionManager against real folders in a scratch home, covering jams, scenes and the
 * background saving of riffs. The usual path is to open a jam with setJamName, give a riff its
 * layer ids, then call syncRiffToDisk and saveSingleRiffManifest, which queue work for the open
 * jam. Files can be relied on only after flushPendingSaves or after the manager is destroyed,
 * since both wait for that work. Loads report back through the message loop, so those tests pump
 * messages until the callback has run.
 */
#include "core/scene/StudioScene.h"
#include "session/LayerIdentity.h"
#include "session/SessionManager.h"
#include "SessionFixtures.h"
#include "support/ThreadEnd.h"

#include <gtest/gtest.h>

using quelto::StudioScene;

namespace
{
struct Jams : testing::Test
{
    // Declared before the manager so that HOME is redirected when the manager is built, and
    // restored only after it is gone.
    quelto::test::ScratchHome home;
    std::unique_ptr<SessionManager> manager = std::make_unique<SessionManager>();
    void TearDown() override
    {
        // Destroying the manager waits for its workers, so none of them runs on after the mode
        // override is cleared. A test may have reset it already, which does no harm.
        manager.reset();
        quelto::overrideWrapperModeForTesting({});
    }
    juce::File root() const { return SessionManager::rootFolder(); }
    juce::StringArray listed() const
    {
        juce::StringArray names;
        for (auto& entry : manager->getJamList())
            names.add(entry["name"].toString());
        return names;
    }
};
} // namespace

TEST_F(Jams, CreatesTrashesAndRestoresJams)
{
    // An empty emoji leaves nothing to store, so no meta.json is written.
    EXPECT_TRUE(manager->createJam("gig", ""));
    EXPECT_FALSE(root().getChildFile("gig/meta.json").exists());
    EXPECT_FALSE(manager->createJam("gig", "x"));
    const auto piano = juce::String::fromUTF8("\xf0\x9f\x8e\xb9");
    EXPECT_TRUE(manager->createJam("band", piano));
    EXPECT_EQ(juce::JSON::parse(root().getChildFile("band/meta.json"))["emoji"].toString(), piano);

    EXPECT_TRUE(manager->trashJam("gig"));
    EXPECT_TRUE(manager->createJam("gig", ""));
    // The trash already holds a "gig", so this one must get a name of its own there instead of
    // replacing the first.
    EXPECT_TRUE(manager->trashJam("gig"));
    auto trashed = manager->getTrashJamList();
    ASSERT_EQ(trashed.size(), 2);
    juce::String suffixed;
    for (auto& entry : trashed)
        if (entry["id"].toString() != "gig")
            suffixed = entry["id"].toString();
    EXPECT_TRUE(suffixed.startsWith("gig_"));
    EXPECT_TRUE(manager->restoreJam(suffixed));
    // Takes the name again, so that restoring the "gig" still in the trash meets an existing jam
    // and is refused. The jam restored before it keeps its suffixed name.
    EXPECT_TRUE(manager->createJam("gig", ""));
    EXPECT_FALSE(manager->restoreJam("gig"));
    EXPECT_TRUE(root().getChildFile(suffixed).isDirectory());
}

TEST_F(Jams, RenamingTheOpenJamMovesItAndItsQueuedSaves)
{
    ASSERT_TRUE(manager->createJam("a", ""));
    ASSERT_TRUE(manager->createJam("b", ""));
    manager->setJamName("a");
    // Saves queued for the open jam land before its folder moves.
    auto riff = quelto::test::makeRiff(2);
    // Ids are needed before saving, because a layer's file in the store is found by its id.
    quelto::layer_identity::assignMissingLayerIds(riff);
    manager->syncRiffToDisk(riff);
    manager->saveSingleRiffManifest(riff);
    // A name already in use is refused, and "a" stays open with its saves intact for the next
    // rename.
    EXPECT_FALSE(manager->renameJam("a", "b"));
    EXPECT_TRUE(manager->renameJam("a", "c"));
    EXPECT_EQ(manager->getJamName(), "c");
    EXPECT_TRUE(root().getChildFile("c/riff_" + riff.id.toString() + ".json").existsAsFile());
    // A queued save that ran after the move would have made this folder again.
    EXPECT_FALSE(root().getChildFile("a").exists());
}

TEST_F(Jams, RefusesNamesThatLeaveTheRootOrNameItsOwnFolders)
{
    for (auto bad : {"../x", "a/b", "..", ".", "", ".trash", "StudioScenes", "Exports", "Logs", "drums",
                     "multisamples", "layers", "exports"})
    {
        const juce::String name(bad);
        // The empty name is skipped because setJamName accepts it as closing the jam; createJam
        // still has to refuse it.
        if (name.isNotEmpty())
        {
            EXPECT_FALSE(manager->setJamName(name)) << bad;
        }
        EXPECT_FALSE(manager->createJam(name, "")) << bad;
    }
    // "~" is a name like any other, taken literally: never the home folder.
    EXPECT_TRUE(manager->createJam("~", ""));
    // The path is joined as text because getChildFile would treat a leading "~" as an absolute
    // path and look in the home folder.
    EXPECT_TRUE(juce::File(root().getFullPathName() + "/~").isDirectory());
    EXPECT_TRUE(manager->trashJam("~"));
    // Had "~" been expanded, trashing it would have taken the home folder's contents along.
    EXPECT_TRUE(home.folder.getChildFile("Documents").isDirectory());
    EXPECT_FALSE(home.folder.getChildFile("Documents/x").exists());
    // Folders of the instrument beside the jams can be neither trashed nor renamed as jams.
    StudioScene::scenesFolder().createDirectory();
    EXPECT_FALSE(manager->trashJam("StudioScenes"));
    EXPECT_FALSE(manager->renameJam("StudioScenes", "mine"));
    EXPECT_FALSE(manager->trashJam("../Documents"));
    EXPECT_TRUE(StudioScene::scenesFolder().isDirectory());
    // None of the refused names may have changed which jam is open.
    EXPECT_EQ(manager->getJamName(), "");
}

TEST_F(Jams, ListsJamsNewestFirstAndHidesTheInstrumentsFolders)
{
    for (auto name : {"old", "new"})
    {
        ASSERT_TRUE(manager->createJam(name, ""));
        // Sets the times by hand, two hours and one hour back, so the order does not hang on how
        // fast the folders were made.
        root().getChildFile(name).setLastModificationTime(
            juce::Time::getCurrentTime() - juce::RelativeTime::hours(juce::String(name) == "old" ? 2 : 1));
    }
    // These are made last and would head the list if they were not hidden.
    for (auto hidden : {"Exports", ".trash", "StudioScenes", "Logs", "drums", "multisamples", "layers"})
        root().getChildFile(hidden).createDirectory();
    EXPECT_EQ(listed(), juce::StringArray({"new", "old"}));
    const auto entry = manager->getJamList()[0];
    EXPECT_EQ(entry["emoji"].toString(), juce::String::fromUTF8("\xf0\x9f\x8e\xb8"));
    EXPECT_EQ(entry["date"].toString(), juce::Time::getCurrentTime().formatted("%d %b %Y"));
    // A jam without stored players has no such property at all, not an empty list.
    EXPECT_FALSE(entry.getDynamicObject()->hasProperty("players"));

    // Saving a riff into the old jam brings it to the top.
    manager->setJamName("old");
    auto riff = quelto::test::makeRiff(1);
    quelto::layer_identity::assignMissingLayerIds(riff);
    manager->syncRiffToDisk(riff);
    manager->saveSingleRiffManifest(riff);
    // The riff is written in the background, and the jam moves up only once its files have landed.
    ASSERT_TRUE(manager->flushPendingSaves(5000));
    EXPECT_EQ(listed(), juce::StringArray({"old", "new"}));
}

TEST_F(Jams, CarriesPlayersBetweenTheJamAndTheActiveScene)
{
    quelto::overrideWrapperModeForTesting(false);
    ASSERT_TRUE(manager->createJam("gig", ""));
    manager->syncJamPlayers(); // no jam open: nothing happens
    EXPECT_FALSE(root().getChildFile("gig/meta.json").exists());

    // The jam has no meta.json, so the active scene gets a single default player, whose input
    // follows the mode set above. The scene is then read back from disk, as that is where the
    // players are put.
    manager->loadJamPlayers("gig");
    auto scene = StudioScene::load(StudioScene::getActiveSceneId());
    ASSERT_EQ(scene.players.size(), 1u);
    EXPECT_EQ(scene.players[0].name, "Player 1");
    EXPECT_EQ(scene.players[0].color, "#57DEE3");
    EXPECT_EQ(scene.players[0].assignedInputs, std::vector<juce::String>{"mono_1"});

    // The first player has only the older single input, which becomes a list of one. The second
    // has both keys, and the list wins over stereo_3. "future" stands for a key this code does not
    // know.
    root()
        .getChildFile("gig/meta.json")
        .replaceWithText("{\"emoji\": \"e\", \"future\": 1, \"players\": [{\"id\": 2, \"name\": \"Ana\", "
                         "\"assignedInput\": \"stereo_3\"},"
                         " {\"id\": 3, \"assignedInput\": \"stereo_3\", \"assignedInputs\": [\"mono_4\"]}]}");
    manager->loadJamPlayers("gig");
    scene = StudioScene::load(StudioScene::getActiveSceneId());
    ASSERT_EQ(scene.players.size(), 2u);
    EXPECT_EQ(scene.players[0].assignedInputs, std::vector<juce::String>{"stereo_3"});
    EXPECT_EQ(scene.players[1].assignedInputs, std::vector<juce::String>{"mono_4"});

    scene.players[0].name = "Bea";
    scene.save();
    // syncJamPlayers writes to the open jam, so "gig" must be opened before the scene's players
    // can be carried back to it.
    manager->setJamName("gig");
    manager->syncJamPlayers();
    EXPECT_TRUE(manager->updateJamEmoji("gig", "f"));
    // Both writers share meta.json, so each has to keep what it does not change: the new emoji,
    // Bea's name and the unknown key must all be there together.
    const auto meta = juce::JSON::parse(root().getChildFile("gig/meta.json"));
    EXPECT_EQ(meta["players"][0]["name"].toString(), "Bea");
    EXPECT_EQ(meta["emoji"].toString(), "f");
    EXPECT_EQ(static_cast<int>(meta["future"]), 1);
    EXPECT_EQ(manager->getJamList()[0]["players"].size(), 2);
}

TEST_F(Jams, KeepsSectionLengthsSortedInMemoryAndAsGivenInTheScene)
{
    // Memory holds the lengths longest first, while the scene file keeps the order given.
    manager->setActiveLengths({1.0f, 4.0f, 2.0f});
    EXPECT_EQ(manager->getActiveLengths(), (std::vector<float>{4.0f, 2.0f, 1.0f}));
    EXPECT_EQ(StudioScene::load(StudioScene::getActiveSceneId()).activeLengths,
              (std::vector<float>{1.0f, 4.0f, 2.0f}));
    // An empty choice means all six lengths in memory, but the scene stores it as empty and not as
    // the six written out.
    manager->setActiveLengths({});
    EXPECT_EQ(manager->getActiveLengths(), (std::vector<float>{8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f}));
    EXPECT_TRUE(StudioScene::load(StudioScene::getActiveSceneId()).activeLengths.empty());
}

TEST_F(Jams, SavesAndDeletesScenesUnderTheirNames)
{
    // Saved under a new name below, the scene must take the lengths set here with it, and it
    // becomes the active one.
    manager->setActiveLengths({2.0f});
    manager->saveScene("live");
    EXPECT_EQ(StudioScene::getActiveSceneId(), "live");
    EXPECT_EQ(StudioScene::load("live").name, "live");
    EXPECT_EQ(StudioScene::load("live").activeLengths, std::vector<float>{2.0f});
    manager->saveScene("../escape");
    // This is where "../escape" would end up, one level above the scenes folder.
    EXPECT_FALSE(home.folder.getChildFile("Documents/Quelto/escape.json").exists());
    // Deleting the active scene makes "default" active again, so the active id does not point at a
    // deleted file.
    manager->deleteScene("live");
    EXPECT_EQ(StudioScene::getActiveSceneId(), "default");
}

TEST_F(Jams, WithNoJamOpenThePathIsTheRoot)
{
    EXPECT_EQ(manager->getJamPath(), root().getFullPathName());
    EXPECT_TRUE(manager->setJamName("x"));
    EXPECT_EQ(manager->getJamPath(), root().getChildFile("x").getFullPathName());
    // An empty name is valid here and closes the jam, which turns the path back into the root.
    EXPECT_TRUE(manager->setJamName(""));
    EXPECT_EQ(manager->getJamPath(), root().getFullPathName());
}

TEST_F(Jams, QuittingStraightAfterSavesLosesNothing)
{
    manager->setJamName("gig");
    std::vector<Riff> riffs;
    for (int i = 0; i < 20; ++i)
    {
        // Seeds differ so that no two layers share content and with it a stored file: makeRiff
        // turns seed 1 into layer seeds 100 and 101, and seed 2 into 200 and 201.
        riffs.push_back(quelto::test::makeRiff(2, 48000, i + 1));
        // Each worker owns its copy, because it assigns ids to it on another thread while the
        // vector here keeps growing.
        auto copy = riffs.back();
        manager->launchPersistenceWorker([session = manager.get(), copy]() mutable {
            quelto::layer_identity::assignMissingLayerIds(copy);
            session->syncRiffToDisk(copy);
            session->saveSingleRiffManifest(copy);
        });
    }
    // Nothing is flushed first: the destructor itself has to finish the workers and then the
    // writes they queued. The workers hold a bare pointer to the manager, so it must not go before
    // they are done.
    manager.reset();

    // A new manager and a parse of the folder show what is on disk, not what the old one
    // remembered.
    SessionManager reopened;
    reopened.setJamName("gig");
    const auto parsed = quelto::riff_persistence::parseManifestMetadata(reopened.getJamPath());
    ASSERT_EQ(parsed.size(), riffs.size());
    for (auto& riff : parsed)
        for (auto& id : riff.layerIds)
            EXPECT_TRUE(quelto::layer_identity::layerStoreFile(reopened.getJamPath(), id).existsAsFile());
}

// Once the saves are flushed, or the session manager is gone, no persistence worker's thread is left, not
// even on its way out.
TEST_F(Jams, NoPersistenceWorkerThreadOutlivesTheWaitForIt)
{
    // The flushed round has to come first, since the other one destroys the manager.
    for (const bool flush : {true, false})
    {
        std::atomic<int> ended{0};
        for (int i = 0; i < 4; ++i)
            manager->launchPersistenceWorker([&ended] { quelto::test::countThisThreadsEndIn(ended); });
        if (flush)
            EXPECT_TRUE(manager->flushPendingSaves(10000));
        else
            manager.reset();
        // Read straight after the wait, with no grace time, so a thread still on its way out would
        // leave the count below 4.
        EXPECT_EQ(ended.load(), 4) << (flush ? "flushed" : "destroyed");
    }
}

TEST_F(Jams, AStaleManifestLoadIsDropped)
{
    for (auto name : {"a", "b"})
    {
        manager->setJamName(name);
        auto riff = quelto::test::makeRiff(1);
        // The riff carries its jam's name, which later tells whose manifest filled the history.
        riff.name = name;
        quelto::layer_identity::assignMissingLayerIds(riff);
        manager->syncRiffToDisk(riff);
        manager->saveSingleRiffManifest(riff);
    }
    ASSERT_TRUE(manager->flushPendingSaves(5000));

    RiffHistory history;
    int done = 0;
    manager->setJamName("a");
    manager->loadManifestMetadataAsync(history, [&] { ++done; });
    // Switching jams makes the load started for "a" stale: neither its riffs nor its callback may
    // come through.
    manager->setJamName("b");
    manager->loadManifestMetadataAsync(history, [&] { ++done; });
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return done > 0; }));
    // Gives the dropped load time to report by mistake; without this, a count of 1 might only mean
    // it was checked too early.
    quelto::test::pumpMessages(50);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(history.riffs.size(), 1u);
    EXPECT_EQ(history.riffs[0].name, "b");
}

TEST_F(Jams, SavesAfterTheOpenJamWasTrashedRecreateItWhole)
{
    manager->setJamName("gig");
    auto riff = quelto::test::makeRiff(2);
    quelto::layer_identity::assignMissingLayerIds(riff);
    manager->syncRiffToDisk(riff);
    manager->saveSingleRiffManifest(riff);
    ASSERT_TRUE(manager->trashJam("gig"));
    // The jam stays open by name although its folder has gone to the trash together with the
    // riff's files.
    EXPECT_EQ(manager->getJamName(), "gig");

    // The riff is saved again into the open jam: its layers must be written anew, not taken as on disk.
    riff.name = "again";
    manager->syncRiffToDisk(riff);
    manager->saveSingleRiffManifest(riff);
    ASSERT_TRUE(manager->flushPendingSaves(5000));
    const auto parsed = quelto::riff_persistence::parseManifestMetadata(manager->getJamPath());
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].name, "again");
    // The manifest alone could look right while naming layers that exist only in the trash, so the
    // layer files are checked as well.
    for (auto& id : parsed[0].layerIds)
        EXPECT_TRUE(quelto::layer_identity::layerStoreFile(manager->getJamPath(), id).existsAsFile());
}

TEST_F(Jams, OpeningAJamClearsWhatAKilledSaveLeftBehind)
{
    ASSERT_TRUE(manager->createJam("gig", ""));
    const auto jam = root().getChildFile("gig");
    // An old temporary file deep in the layer store, a recent one beside the manifests, and a
    // hidden file that is no temporary of a save. Only the first may be removed, so the clearing
    // must search subfolders and look at both name and age.
    const auto stale = jam.getChildFile("layers/ab/.abc.flac.tmp-1f2e");
    const auto fresh = jam.getChildFile(".riff_x.json.tmp-99");
    const auto other = jam.getChildFile(".notes");
    for (auto& file : {stale, fresh, other})
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText("partial");
    }
    // The other two keep the present time, which is what spares the fresh temporary file.
    stale.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(1));
    manager->setJamName("gig");
    // Opening the jam hands the clearing to the disk writer, so its result shows only once that is
    // idle.
    ASSERT_TRUE(manager->diskWriter.waitUntilIdle(5000));
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(fresh.exists()) << "a save may still be writing it";
    EXPECT_TRUE(other.exists());
}

TEST_F(Jams, RenamingTheOpenJamKeepsItsLoadUnderWay)
{
    manager->setJamName("a");
    auto riff = quelto::test::makeRiff(1);
    quelto::layer_identity::assignMissingLayerIds(riff);
    manager->syncRiffToDisk(riff);
    manager->saveSingleRiffManifest(riff);
    RiffHistory history;
    bool done = false;
    manager->loadManifestMetadataAsync(history, [&] { done = true; });
    // Unlike a switch to another jam, a rename must not make the running load stale, even though
    // the folder it reads moves. The save was not flushed either, so the load has to bring in a
    // riff that may still have been queued when it was started.
    ASSERT_TRUE(manager->renameJam("a", "b"));
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return done; }));
    EXPECT_EQ(history.riffs.size(), 1u);
    EXPECT_EQ(manager->getJamName(), "b");
}
