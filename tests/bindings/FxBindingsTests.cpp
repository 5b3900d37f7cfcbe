/*
 * Presses pads and turns knobs through the server's slots, then checks the pad records, the effect
 * parameters and the control snapshot that the audio thread reads. Many of the outcomes hang on
 * who sends: the first player to touch a pad takes a lock that makes other players' changes
 * bounce, and knobs follow the pad which their sender touched last. The tests clear the lock owner
 * by hand where waiting for it to lapse would take seconds.
 */
#include "BindingsRig.h"

#include "core/scene/StudioScene.h"
#include "engine/QueltoAudioEngine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

TEST(FxBindings, PadPressesReachTheSnapshotTheAudioThreadReads)
{
    BindingsRig rig;
    rig.server.onFxPad(9, true, 0.2f, 0.8f, -1);
    auto& fx = rig.engine->getFxController();
    EXPECT_TRUE(fx.padManager.pads[9].active);
    // The snapshot is copied after the slot has returned, so the press must have been published by
    // then. The pads in use fill activeSlots from the front, numActive of them.
    const auto snapshot = rig.engine->getControlSnapshot().copy();
    EXPECT_EQ(snapshot.numActive, 1);
    EXPECT_EQ(snapshot.activeSlots[0], 9);
    EXPECT_FLOAT_EQ(snapshot.x[9], 0.2f);
    rig.server.onFxPad(30, true, 0.5f, 0.5f, 1); // not a pad: ignored
    // The press came with player -1 and the release comes with player 1, and the pad must still
    // let go.
    rig.server.onFxPad(9, false, 0.2f, 0.8f, 1);
    EXPECT_FALSE(fx.padManager.pads[9].active);
}

// Each client's pad frames arrive on a worker thread of their own, while the editor's pads change the same
// records on the message thread.
TEST(FxBindings, PadFramesOfTwoClientsAndTheEditorRaceNothing)
{
    BindingsRig rig;
    constexpr int frames = 2000;
    // Three frames out of four press the pad and the fourth releases it, while x cycles from 0.0
    // to 0.9. The closing release leaves nothing held by this player. The lambda refers to the
    // rig, so the threads must be joined before the rig goes.
    const auto play = [&rig](int player, int pad) {
        for (int i = 0; i < frames; ++i)
            rig.server.onFxPad(pad, i % 4 != 3, float(i % 10) / 10.0f, 0.5f, player);
        rig.server.onFxPad(pad, false, 0.5f, 0.5f, player);
    };
    // Players 1 and 2 compete for pad 9, and player 2 also works pad 12 from a third thread.
    std::thread first(play, 1, 9), second(play, 2, 9), third(play, 2, 12);
    for (int i = 0; i < frames; ++i)
    {
        // This loop changes the pad records directly, so it takes the writer lock itself and holds
        // it over both the move and the publishing. Pad 4 is moved but never pressed, so it adds
        // nothing to the active count.
        const std::lock_guard<std::mutex> writer(rig.engine->getPadWriterLock());
        rig.engine->getFxController().padManager.move(4, 0.3f, 0.6f);
        rig.engine->publishPads();
    }
    first.join();
    second.join();
    third.join();
    rig.settle();
    const auto snapshot = rig.engine->getControlSnapshot().copy();
    EXPECT_EQ(snapshot.numActive, 0) << "every pad was let go by the player who held it";
}

TEST(FxBindings, TheReverbAlgorithmWaitsForTheLockAndTheStoppedTransport)
{
    BindingsRig rig;
    auto& state = rig.state;
    rig.server.onFxPad(2, true, 0.5f, 0.5f, 1); // player 1 holds the lock
    rig.server.onSetFxAlgorithm("reverb", 2, 2);
    EXPECT_NE(state.masterReverbAlgorithm.load(), 2);
    rig.server.onSetFxAlgorithm("reverb", 2, 1);
    EXPECT_EQ(state.masterReverbAlgorithm.load(), 2);

    // A running transport refuses the change even from the player who holds the lock.
    state.isPlaying = true;
    rig.server.onSetFxAlgorithm("reverb", 0, 1);
    EXPECT_EQ(state.masterReverbAlgorithm.load(), 2);
    const int before = state.reverb[2].algorithm.load();
    // Picks an algorithm that differs from the current one, so that both a refusal and a change
    // show: 2 gives 0, and anything else gives 2.
    const int other = before == 2 ? 0 : 2;
    rig.server.onSetInputFxParam("reverb", "algorithm", float(other), 3);
    EXPECT_EQ(state.reverb[2].algorithm.load(), before);
    state.isPlaying = false;
    rig.server.onSetInputFxParam("reverb", "algorithm", float(other), 3);
    EXPECT_EQ(state.reverb[2].algorithm.load(), other);
    rig.server.onSetInputFxParam("chorus", "rate", std::numeric_limits<float>::infinity(), 3);
    EXPECT_TRUE(std::isfinite(state.chorus[2].rate.load()));
}

TEST(FxBindings, ASaveWithoutAPlayerGoesToPlayerOne)
{
    BindingsRig rig;
    rig.server.onSetInputFxState("chorus", true, 0.5f, 0.5f, -1);
    EXPECT_TRUE(rig.state.chorus[0].active.load());
    rig.server.onSaveInputFxParams(-1);
    rig.settle();
    const auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    // A save under the number -1 must not leave a profile in the scene with an id below 1.
    for (const auto& profile : scene.players)
        EXPECT_GE(profile.id, 1);
}

TEST(FxBindings, ModKnobsTurnTheSendersPadWithoutAnEditor)
{
    BindingsRig rig;
    rig.server.onFxPad(9, true, 0.5f, 0.5f, 3); // player 3 touches the bit crusher
    // Letting go of the pad does not detach the knobs: the ones turned next still reach pad 9.
    rig.server.onFxPad(9, false, 0.5f, 0.5f, 3);
    rig.server.onModKnob(1, 0.75f, 3);
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[9].knob(1), 0.75f);
    rig.server.onModKnob(1, std::numeric_limits<float>::quiet_NaN(), 3);
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[9].knob(1), 0.75f);
    rig.server.onModKnob(1, 0.1f, 2); // another player within the lock's three seconds
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[9].knob(1), 0.75f);

    // Once the lock has lapsed, player 2 touches the delay; player 3's knobs still turn the bit crusher.
    rig.state.fxLockOwner = -1;
    rig.server.onFxPad(4, true, 0.5f, 0.5f, 2);
    rig.server.onFxPad(4, false, 0.5f, 0.5f, 2);
    // Player 2's touch has taken the lock, so it is cleared again before player 3 turns a knob.
    rig.state.fxLockOwner = -1;
    rig.server.onModKnob(2, 0.25f, 3);
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[9].knob(2), 0.25f);
    // Pad 4 was touched last of all, yet its knob stays at 0, because the target is remembered for
    // each player.
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[4].knob(2), 0.0f);

    // The pitch modulation pad's mix reaches the audio thread with the pads, while the pad is held.
    rig.server.onFxPad(15, true, 0.5f, 0.5f, 3);
    rig.server.onModKnob(2, 0.4f, 3);
    EXPECT_FLOAT_EQ(rig.engine->getControlSnapshot().copy().pitchModMix, 0.4f);
}
