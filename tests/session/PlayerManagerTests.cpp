/*
 * Runs player changes through a PlayerManager and checks their two results: the scene saved on
 * disk and the slots of the shared audio state. A test writes a scene, calls the manager, then
 * loads the scene again and reads the state's atomics. A fake takes the engine's place and notes
 * which slots were prepared or reset. Player ids count from 1 and the state's arrays from 0, so
 * player 3 is found at index 2. The rule behind several tests is that a slot is prepared and given
 * its inputs before it is switched on.
 */
#include "session/PlayerManager.h"
#include "SessionFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using quelto::StudioScene;

namespace
{
// Records the slot calls, and whether the slot was already marked active when it was prepared; switches a
// prepared slot off, as the engine does.
struct FakeSlots : PlayerSlots
{
    // Must be set before a slot is prepared; SetUp does this.
    QueltoAudioState* state = nullptr;
    std::vector<int> prepared;
    std::vector<int> reset;
    bool preparedWhileActive = false;
    void preparePlayerSlot(int id) override
    {
        prepared.push_back(id);
        // Sampled before the next line clears the flag, and accumulated, so one slot prepared
        // while on marks the whole test.
        preparedWhileActive |= state->playerSlotActive[(size_t)id - 1].load();
        state->playerSlotActive[(size_t)id - 1] = false;
    }
    void resetPlayer(int id) override { reset.push_back(id); }
};

struct Players : testing::Test
{
    // Declared first, so the scratch home is in place before the other members are built and
    // outlasts them.
    quelto::test::ScratchHome home;
    QueltoAudioState state;
    FakeSlots slots;
    PlayerManager manager{state, slots};

    void SetUp() override
    {
        slots.state = &state;
        quelto::overrideWrapperModeForTesting(false);
    }
    // The override is not tied to this object, so it has to be taken back or it would carry over
    // into later tests.
    void TearDown() override { quelto::overrideWrapperModeForTesting({}); }

    void scenePlayers(std::vector<std::pair<int, std::vector<juce::String>>> players)
    {
        StudioScene scene;
        // Drops whatever players a new scene starts with, leaving just those listed.
        scene.players.clear();
        for (auto& [id, inputs] : players)
        {
            quelto::PlayerProfile player;
            player.id = id;
            player.assignedInputs = inputs;
            scene.players.push_back(player);
        }
        ASSERT_TRUE(scene.save());
    }
    std::vector<quelto::PlayerProfile> players() const
    {
        // Loads from disk each time, so it shows what was saved and not what the manager holds in
        // memory.
        return StudioScene::load(StudioScene::getActiveSceneId()).players;
    }
};
} // namespace

TEST_F(Players, AddsAPlayerInTheFirstFreeIdAndInput)
{
    // Ids 1, 2 and 4 are taken, so the new player gets 3 and is listed between 2 and 4.
    scenePlayers({{1, {"mono_1"}}, {2, {"mono_3"}}, {4, {"stereo_2"}}});
    manager.addPlayer("#112233", "e");
    const auto list = players();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].id, 3);
    EXPECT_EQ(list[2].name, "Player 3");
    EXPECT_EQ(list[2].assignedInputs, std::vector<juce::String>{"mono_4"}); // 1, 2 (stereo_2) and 3 clash
    EXPECT_EQ(slots.prepared, std::vector<int>{3});
    EXPECT_FALSE(slots.preparedWhileActive);
    EXPECT_TRUE(state.playerSlotActive[2].load());
    // Mono inputs are coded from 0, so mono_4 is 3.
    EXPECT_EQ(state.playerInputCodes[2][0].load(), 3);

    // In wrapper mode the new player is offered stereo inputs, and stereo_3 is the first one free.
    quelto::overrideWrapperModeForTesting(true);
    scenePlayers({{1, {"stereo_1"}}, {2, {"stereo_2"}}});
    manager.addPlayer("#112233", "");
    EXPECT_EQ(players()[2].assignedInputs, std::vector<juce::String>{"stereo_3"});

    quelto::overrideWrapperModeForTesting(false);
    std::vector<std::pair<int, std::vector<juce::String>>> full;
    // With mono_1 to mono_8 taken, no input is free: the ninth player is still added and shares
    // mono_1.
    for (int n = 1; n <= 8; ++n)
        full.push_back({n, {"mono_" + juce::String(n)}});
    scenePlayers(full);
    manager.addPlayer("#112233", "");
    EXPECT_EQ(players()[8].id, 9);
    EXPECT_EQ(players()[8].assignedInputs, std::vector<juce::String>{"mono_1"});
}

TEST_F(Players, AssignsInputsOnlyWithoutAClash)
{
    scenePlayers({{1, {"mono_1"}}, {2, {"mono_2"}}});
    // stereo_1 includes mono_1, which player 1 holds, so the request is dropped and player 2 keeps
    // mono_2.
    manager.updatePlayerInput(2, "stereo_1");
    EXPECT_EQ(players()[1].assignedInputs, std::vector<juce::String>{"mono_2"});

    manager.updatePlayerInputs(2, {"disabled_mono_3", "stereo_2"});
    EXPECT_EQ(players()[1].assignedInputs, (std::vector<juce::String>{"disabled_mono_3", "stereo_2"}));
    // A disabled input keeps its code, 2 for mono_3, with the enabled flag off. stereo_2 is 101,
    // and unused entries are -1 with the flag left on.
    const int codes[] = {2, 101, -1, -1};
    const bool enabled[] = {false, true, true, true};
    for (size_t slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ(state.playerInputCodes[1][slot].load(), codes[slot]) << slot;
        EXPECT_EQ(state.playerInputEnabled[1][slot].load(), enabled[slot]) << slot;
    }

    // An empty list falls back to mono_1, even though player 1 already has it.
    manager.updatePlayerInputs(2, {});
    EXPECT_EQ(players()[1].assignedInputs, std::vector<juce::String>{"mono_1"});
}

TEST_F(Players, UpdatesCreateMissingPlayers)
{
    scenePlayers({{1, {"mono_1"}}});
    // An update for an unknown id creates that player with a default name and a colour that
    // differs by id. Such an edit prepares no slot.
    manager.updatePlayerEmoji(4, "x");
    manager.updatePlayerName(5, "Eve");
    const auto list = players();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "Player 4");
    EXPECT_EQ(list[1].color, "#00D4B2");
    EXPECT_EQ(list[2].name, "Eve");
    EXPECT_EQ(list[2].color, "#57DEE3");
    EXPECT_TRUE(slots.prepared.empty());
}

TEST_F(Players, RemovesAndResetsPlayers)
{
    scenePlayers({{3, {"mono_3"}}, {5, {"mono_5"}}});
    // The scene has no player 4, so nothing is reset.
    manager.removePlayer(4);
    EXPECT_TRUE(slots.reset.empty());
    // The first listed player, 3, is kept with its input and renumbered 1. No slot is reset by
    // this, as the list checked below holds just the later removal.
    manager.resetPlayersToOne();
    const auto list = players();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].assignedInputs, std::vector<juce::String>{"mono_3"});
    manager.removePlayer(1);
    EXPECT_EQ(slots.reset, std::vector<int>{1});
    EXPECT_TRUE(juce::JSON::parse(StudioScene::sceneFile("default"))["players"].getArray()->isEmpty());
}

TEST_F(Players, PlayersFromAJamGetTheirSlotPreparedBeforeTheyRecord)
{
    scenePlayers({{1, {"mono_1"}}, {2, {"stereo_2", "disabled_mono_7"}}, {7, {"mono_4"}}});
    state.playerSlotActive[0] = true; // already running: its buffer stays as it is
    // Slot 4 is on but the scene has no player 4, so applying the scene must switch it off. Player
    // 7 is in the scene, yet no slot is prepared for it.
    state.playerSlotActive[3] = true;
    manager.applyScenePlayersToAudioState();
    EXPECT_EQ(slots.prepared, std::vector<int>{2});
    EXPECT_FALSE(slots.preparedWhileActive);
    EXPECT_TRUE(state.playerSlotActive[1].load());
    EXPECT_FALSE(state.playerSlotActive[3].load());
    EXPECT_EQ(state.playerInputCodes[1][0].load(), 101);
    EXPECT_EQ(state.playerInputCodes[1][1].load(), 6);
    EXPECT_FALSE(state.playerInputEnabled[1][1].load());
    // The six digits are red, green and blue; full opacity, FF, is put in front.
    EXPECT_EQ(PlayerManager::colourOf("#12AB34"), 0xFF12AB34u);
}

// A scene with fewer players leaves the band's slots playing on their inputs, and a player added then takes
// one of them. The audio thread reads the slot's inputs at any moment: once it finds the slot on again, they
// must be the new player's own.
TEST_F(Players, APlayerAddedOverAPlayingSlotIsOnOnlyWithItsOwnInputWhileTheAudioThreadReads)
{
    // Slot 2 is on in the state but absent from the scene, so id 2 counts as free and the new
    // player takes it.
    scenePlayers({{1, {"mono_1"}}});
    constexpr int bandInput = 5; // the band's second player is on mono_6
    constexpr int rounds = 100;
    int heardTheBand = 0;
    for (int round = 0; round < rounds; ++round)
    {
        state.playerSlotActive[1] = true;
        state.playerInputCodes[1][0] = bandInput;
        std::atomic<bool> added{false};
        std::atomic<bool> wrong{false};
        std::thread audio([&] {
            // Until the slot has been seen off, hearing the band's input is right. The fault
            // looked for is off, then on, with the old input still there.
            bool wasOff = false;
            while (!added.load() && !wrong.load())
            {
                // The flag is read before the input, the order in which a reader could meet a slot
                // switched on too early.
                const bool on = state.playerSlotActive[1].load();
                wasOff |= !on;
                if (on && wasOff && state.playerInputCodes[1][0].load() == bandInput)
                    wrong = true;
            }
        });
        manager.addPlayer("#112233", "");
        added = true;
        // Joined before the assertion, which may leave the function while the thread would still
        // be running.
        audio.join();
        ASSERT_EQ(state.playerInputCodes[1][0].load(), 1); // mono_2
        heardTheBand += wrong.load() ? 1 : 0;
        // Frees id 2 and mono_2 so that the next round starts alike. One round may miss the brief
        // moment, hence the many rounds.
        manager.removePlayer(2);
    }
    EXPECT_EQ(heardTheBand, 0) << "of " << rounds << " players added";
}

TEST_F(Players, NothingChangesWhenTheSceneCannotBeRead)
{
    // A scene that hangs on reading (a pipe with no writer) is neither replaced by defaults nor acted on.
    const auto file = StudioScene::sceneFile("default");
    file.getParentDirectory().createDirectory();
    // Opening a pipe for reading blocks until something opens it for writing, which imitates a
    // file that hangs.
    ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    manager.addPlayer("#112233", "");
    manager.updatePlayerInputs(1, {"mono_2"});
    EXPECT_TRUE(slots.prepared.empty());
    EXPECT_FALSE(state.playerSlotActive[1].load());
    // Still the initial 0; mono_2 would have been stored as 1.
    EXPECT_EQ(state.playerInputCodes[0][0].load(), 0);
    // Has to come before the deletion, as the waiting readers can be reached through this path
    // alone.
    juce::FileOutputStream(file).flush(); // let the abandoned readers finish
    file.deleteFile();
}
