/*
 * Builds whole processors in a scratch home folder and checks what they read from disk and write
 * to it: a saved jam comes back through the host's state calls, and studio settings travel between
 * a StudioScene and the processor's atomic state. The helpers write a jam, hand its name over as
 * the raw host state and read that state back. The last test needs no processor and drives the two
 * scene conversion functions directly, one in each direction.
 */
#include "plugin/QueltoAudioProcessor.h"
#include "session/LayerIdentity.h"
#include "session/SceneState.h"
#include "session/SessionFixtures.h"

#include <gtest/gtest.h>

using quelto::StudioScene;

namespace
{
// Saves through a SessionManager of its own, which is gone before a processor is built, so the
// processor can find the riffs only on disk. Layer ids are assigned before the two save calls.
void saveJam(const juce::String& name, int riffs)
{
    SessionManager session;
    session.setJamName(name);
    for (int i = 0; i < riffs; ++i)
    {
        auto riff = quelto::test::makeRiff(2, 2400, i + 1);
        quelto::layer_identity::assignMissingLayerIds(riff);
        session.syncRiffToDisk(riff);
        session.saveSingleRiffManifest(riff);
    }
}

void restore(QueltoAudioProcessor& processor, const juce::String& name)
{
    // The state is the bare UTF-8 bytes of the name. The length leaves out the terminating zero,
    // so the processor gets 3 bytes for "gig".
    processor.setStateInformation(name.toRawUTF8(), static_cast<int>(name.getNumBytesAsUTF8()));
}

juce::String savedState(QueltoAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block.toString();
}
} // namespace

TEST(ProcessorSession, RestoresTheJamFromTheHostStateOnce)
{
    quelto::test::ScratchHome home;
    saveJam("gig", 3);
    QueltoAudioProcessor processor;
    ASSERT_TRUE(processor.isPrimary());
    ASSERT_NE(processor.getRiffBufferCache(), nullptr);
    EXPECT_EQ(savedState(processor), "");
    restore(processor, "gig");
    restore(processor, "gig"); // a host may restore twice
    EXPECT_EQ(savedState(processor), "gig");
    EXPECT_TRUE(processor.getState().jamActive.load());
    auto& history = processor.getHistory();
    // Three and not six: the second restore of the same name must not append the riffs again.
    EXPECT_EQ(history.riffs.size(), 3u);
    ASSERT_TRUE(quelto::test::pumpMessagesUntil(
        [&] {
            // The riffs are listed at once but their audio comes later, so the list is walked
            // under its lock while messages are pumped.
            const juce::SpinLock::ScopedLockType hold(history.lock);
            return std::all_of(history.riffs.begin(), history.riffs.end(),
                               [](auto& r) { return r.audioLoaded.load(); });
        },
        10000));

    // A name that is no jam folder changes nothing.
    for (auto refused : {"../elsewhere", "StudioScenes", "a/b"})
    {
        restore(processor, refused);
        EXPECT_EQ(savedState(processor), "gig") << refused;
        EXPECT_EQ(history.riffs.size(), 3u) << refused;
    }
    // The jam's players came into the scene, which only the primary instance owns.
    EXPECT_EQ(StudioScene::load("default").players[0].name, "Player 1");
    const auto scene = StudioScene::sceneFile("default");
    // A save by the secondary instance would replace this marker text.
    scene.replaceWithText("{\"name\": \"untouched\"}");
    {
        // The first processor is still alive, which makes this one secondary. It is destroyed
        // before the file is compared, so a save in its destructor would show too.
        QueltoAudioProcessor secondary;
        ASSERT_FALSE(secondary.isPrimary());
        restore(secondary, "gig");
        EXPECT_EQ(secondary.getHistory().riffs.size(), 3u);
    }
    EXPECT_EQ(scene.loadFileAsString(), "{\"name\": \"untouched\"}");
}

TEST(ProcessorSession, ThePrimaryInstanceKeepsItsSettingsInTheScene)
{
    quelto::test::ScratchHome home;
    StudioScene scene;
    scene.keyRoot = 7;
    scene.eightChannelMode = false;
    scene.maxRiffBufferMemoryMB = 64;
    ASSERT_TRUE(scene.save());
    {
        // The inner scope destroys the processor before the scene is read again, so the changed
        // key must be in the file by then.
        QueltoAudioProcessor processor;
        ASSERT_TRUE(processor.isPrimary());
        EXPECT_EQ(processor.getState().keyRoot.load(), 7);
        EXPECT_EQ(processor.getRiffBufferCache()->getMaxBytes(), 64u << 20);
        processor.getState().keyRoot = 9;
    }
    const auto after = StudioScene::load("default");
    EXPECT_EQ(after.keyRoot, 9);
    EXPECT_FALSE(after.eightChannelMode) << "a hosted instance keeps the scene's own eight-channel choice";
}

TEST(SceneState, TakesClampedSettingsAndGivesBackAllButTheForcedOnes)
{
    StudioScene scene;
    // These three values lie out of range and are clamped: threshold 9 becomes 6, drum channel 0
    // becomes 1 and key -3 becomes 0.
    scene.drumConsolidateThreshold = 9;
    scene.midiChannelDrums = 0;
    scene.keyRoot = -3;
    scene.playbackMode = "TimeStretch";
    scene.players = {quelto::PlayerProfile(), quelto::PlayerProfile()};
    scene.players[0].id = 2;
    scene.players[0].color = "#12AB34";
    scene.players[0].assignedInputs = {"stereo_2", "disabled_mono_1"};
    scene.players[1].id = 7;
    QueltoAudioState state;
    quelto::scene_state::applySceneToState(scene, state, true);
    EXPECT_EQ(state.drumConsolidateThreshold.load(), 6);
    EXPECT_EQ(state.midiChannelDrums.load(), 1);
    EXPECT_EQ(state.keyRoot.load(), 0);
    // The mixed-case "TimeStretch" is not recognised and gives mode 0; mode 1 is written back
    // below as "timestretch".
    EXPECT_EQ(state.playbackMode.load(), 0);
    EXPECT_TRUE(state.eightChannelMode.load());
    EXPECT_TRUE(state.playerSlotActive[1].load());
    // Full alpha is put before the six digits, so #12AB34 becomes 0xFF12AB34. The player with id 2
    // sits in slot 1.
    EXPECT_EQ(state.layerColors[1].load(), 0xFF12AB34u);
    EXPECT_EQ(state.playerInputCodes[1][0].load(), 101);
    EXPECT_EQ(state.playerInputCodes[1][1].load(), -1);

    // Hosted, the forced eight-channel mode is not written over the standalone application's choice.
    StudioScene back;
    back.eightChannelMode = false;
    state.playbackMode = 1;
    quelto::scene_state::writeStateToScene(state, back, true);
    EXPECT_FALSE(back.eightChannelMode);
    EXPECT_EQ(back.playbackMode, "timestretch");
    quelto::scene_state::writeStateToScene(state, back, false);
    EXPECT_TRUE(back.eightChannelMode);
}
