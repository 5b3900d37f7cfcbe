/*
 * Drives the session controller through a rig that plays audio blocks, and checks which riff
 * plays, what the history holds and who owns which effect pad. Riffs are copied on a worker and
 * installed by the playback timer, so where a load or a deletion changes the current riff the test
 * polls with tickUntil; state that the controller sets itself is read straight after the call. The
 * player tests follow a pad press from setPad, through the pad's owner and the timed hold on the
 * effects, to the control snapshot.
 */
#include "LayerAudio.h"
#include "SessionRig.h"

#include "DSP/pads/FXPresetManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace quelto;

namespace
{
float hum(uint64_t p)
{
    return 0.3f * float(std::sin(double(p) * 0.02));
}

// A riff as a jam on disk hands it over before its audio is read.
Riff unloaded(const juce::String& name)
{
    Riff riff;
    riff.name = name;
    riff.layers = 1;
    riff.layerIds = {juce::String::repeatedString("ab", 32)};
    riff.audioLoaded = false;
    return riff;
}

// A fixed wait, for the case where the current riff must not change: there is no condition to poll
// for, so a late install gets its chance before the check.
void tick(SessionRig& rig)
{
    rig.play(480 * 25, {}); // lets the playback timer install what was asked for
    test::pumpMessages(150);
}

// Keeps playing blocks and running the message queue until `done` holds: the riff is copied on a worker and
// installed by the playback timer, which take what time the machine gives them.
bool tickUntil(SessionRig& rig, const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (!done())
    {
        // Gives up after 20 s, so a riff that never comes fails the test instead of hanging it.
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        rig.play(480 * 5, {});
        test::pumpMessagesUntil(done, 50);
    }
    return true;
}
} // namespace

TEST(Lifecycle, ARiffOnDiskIsWaitedForAndNewerWorkWins)
{
    SessionRig rig;
    rig.recordFirstLoop(2.0, hum);
    const auto first = rig.history.riffs[0].id;
    const auto waiting = rig.history.addRiff(unloaded("On disk"))->id;

    rig.controller->loadRiff(waiting);
    // The awaited riff counts as active in the lifecycle at once, while playback goes on with the
    // first loop.
    EXPECT_TRUE(rig.controller->getLifecycle().isRiffActive(waiting));
    EXPECT_EQ(rig.playback().getCurrentlyPlayingRiffId(), first);

    // A capture lands before the audio does: the late load must not replace it.
    rig.play(48000, hum);
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    const auto captured = rig.playback().getCurrentlyPlayingRiffId();
    auto arrive = [&] {
        for (auto& riff : rig.history.riffs)
            if (riff.id == waiting)
            {
                // The buffer and the flag are set before the callback runs, so that it finds the
                // riff complete.
                riff.layerBuffers = {constant(0.1f, 96000)};
                riff.audioLoaded = true;
            }
        rig.sessions->riffLoadedCallback(waiting);
    };
    arrive();
    tick(rig);
    EXPECT_EQ(rig.playback().getCurrentlyPlayingRiffId(), captured);

    // Nothing newer: the awaited riff becomes current when it arrives.
    for (auto& riff : rig.history.riffs)
        if (riff.id == waiting)
            riff.audioLoaded = false;
    // With the flag cleared the load has to wait once more; the request made before the capture no
    // longer counts, so a new one is needed.
    rig.controller->loadRiff(waiting);
    arrive();
    EXPECT_TRUE(tickUntil(rig, [&] { return rig.playback().getCurrentlyPlayingRiffId() == waiting; }));
}

TEST(Lifecycle, DeletingTheCurrentRiffFallsBackToTheNewestOrResets)
{
    SessionRig rig;
    rig.recordFirstLoop(2.0, hum);
    rig.play(48000, hum);
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    const auto first = rig.history.riffs[0].id;
    rig.controller->deleteRiff(rig.playback().getCurrentlyPlayingRiffId());
    // The history shrinks within the call, but the fallback riff is installed later, hence the
    // polling on the next line.
    EXPECT_EQ(rig.history.riffs.size(), 1u);
    EXPECT_TRUE(tickUntil(rig, [&] { return rig.playback().getCurrentlyPlayingRiffId() == first; }));

    // Set away from 2, the root that the reset restores, so that the check below can tell a reset
    // from no change.
    rig.state.rootNote = 7;
    rig.controller->deleteRiff(first);
    EXPECT_TRUE(rig.history.riffs.empty());
    EXPECT_FALSE(rig.state.isPlaying.load());
    EXPECT_EQ(rig.state.rootNote.load(), 2);
    EXPECT_EQ(rig.state.scaleIndex.load(), 1);
    EXPECT_DOUBLE_EQ(rig.state.bpm.load(), 120.0); // the tempo stays
    // 0xFF has eight bits set, one for each layer, so the whole riff is selected.
    EXPECT_EQ(rig.state.playerSelectedLayers[5].load(), 0xFF);
}

TEST(Lifecycle, ACaptureThatCannotBeCutLeavesTheBlankRiffInPlace)
{
    SessionRig rig;
    rig.recordFirstLoop(2.0, hum);
    rig.controller->createNewBlankRiff();
    const auto blank = rig.playback().getCurrentlyPlayingRiffId();
    rig.play(48000, hum);
    // NaN compares false with every limit, so a check that rejects only lengths below or above a
    // bound would let it through.
    for (const float bars : {1.0e9f, NAN, -1.0f}) // no loop length that fits the buffers
    {
        rig.controller->triggerSection(bars, 1, rig.clock(), 0.0);
        ASSERT_EQ(rig.history.riffs.size(), 2u) << bars;
        EXPECT_EQ(rig.history.riffs[1].id, blank) << bars;
        EXPECT_EQ(rig.playback().getCurrentlyPlayingRiffId(), blank) << bars;
    }
    // One that can be cut takes the blank riff's place.
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    // There are still two riffs: the new one replaces the blank at index 1 instead of following it
    // as a third.
    ASSERT_EQ(rig.history.riffs.size(), 2u);
    EXPECT_NE(rig.history.riffs[1].id, blank);
    EXPECT_EQ(rig.history.riffs[1].name, "Riff 2");
}

TEST(Lifecycle, AResetPlaysThePadKnobsTheUserSaved)
{
    SessionRig rig;
    constexpr int pitchMod = dsp::FXGridLayout::pitchModSlot;
    auto saved = dsp::defaultSlotParameters();
    saved[pitchMod].setKnob(2, 0.8f); // the mix
    dsp::FXPresetManager::saveFXDefaults(saved);
    rig.controller->setPad(pitchMod, true, 0.5f, 0.5f, 1); // held through the reset

    rig.controller->resetEnvironment(false);
    // The reset has to put the saved knob in the slot's parameters and also publish it:
    // pitchModMix in the snapshot follows knob 2 without another press.
    EXPECT_FLOAT_EQ(rig.engine->getMegaFx().slotParameters[pitchMod].knob(2), 0.8f);
    EXPECT_FLOAT_EQ(rig.engine->getControlSnapshot().copy().pitchModMix, 0.8f);
}

TEST(Lifecycle, LocksLoopLengthsAndPanicActOnThePlayingRiff)
{
    SessionRig rig;
    rig.recordFirstLoop(2.0, hum);
    auto& lifecycle = rig.controller->getLifecycle();
    // Two entries for a toggle of layer 3: the list has to grow to four, and the lock is kept both
    // in the mixer and in the riff.
    rig.history.riffs[0].layerLocked = {false, false};
    lifecycle.toggleLayerLock(3, 1);
    EXPECT_TRUE(rig.playback().mixerLocked[3].load());
    EXPECT_EQ(rig.history.riffs[0].layerLocked.size(), 4u);
    EXPECT_TRUE(rig.history.riffs[0].layerLocked[3]);
    lifecycle.toggleLayerLock(3, 1);
    EXPECT_FALSE(rig.playback().mixerLocked[3].load());
    EXPECT_FALSE(rig.history.riffs[0].layerLocked[3]);
    lifecycle.toggleLayerLock(8, 1); // ignored

    for (const float bars : {NAN, -2.0f, 0.0f, INFINITY})
        lifecycle.setLoopLength(0, bars); // ignored, and nothing breaks

    rig.controller->panic();
    EXPECT_FALSE(rig.state.isPlaying.load());
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(rig.playback().mixerMuted[(size_t)i].load());
    // Loading a riff is the way back from a panic, even when it is the riff that was already
    // current: it lifts the mute and starts playback.
    rig.controller->loadRiff(rig.history.riffs[0].id);
    EXPECT_FALSE(rig.playback().mixerMuted[0].load());
    EXPECT_TRUE(rig.state.isPlaying.load());
}

TEST(Lifecycle, LinkFilesThatNameNothingChangeNothing)
{
    SessionRig rig("Linked");
    auto& lifecycle = rig.controller->getLifecycle();
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("links");
    folder.createDirectory();
    EXPECT_EQ(lifecycle.loadRiffLink(folder.getChildFile("missing.queltolink")), "");
    const auto broken = folder.getChildFile("broken.queltolink");
    // Valid JSON, but an array, so it has no jam_name to read.
    broken.replaceWithText("[1, 2]");
    EXPECT_EQ(lifecycle.loadRiffLink(broken), "");
    const auto sameJam = folder.getChildFile("same.queltolink");
    sameJam.replaceWithText(R"({"jam_name": "Linked", "riff_id": ""})");
    EXPECT_EQ(lifecycle.loadRiffLink(sameJam), "");
    EXPECT_EQ(rig.sessions->getJamName(), "Linked");
    const auto escape = folder.getChildFile("escape.queltolink");
    // The name would lead out of the jams' folder; the link is refused and the open jam stays.
    escape.replaceWithText(R"({"jam_name": "../elsewhere", "riff_id": ""})");
    EXPECT_EQ(lifecycle.loadRiffLink(escape), "");
    EXPECT_EQ(rig.sessions->getJamName(), "Linked");
}

TEST(PlayerState, PadsKeepTheirOwnersAndAnOwnerCanAlwaysLetGo)
{
    SessionRig rig;
    auto& controller = *rig.controller;
    controller.setPad(5, true, 0.5f, 0.5f, 1);
    EXPECT_EQ(rig.state.fxOwner[5].load(), 1);
    controller.setPad(0, true, 0.5f, 0.5f, 2); // player 1 holds the effects
    EXPECT_EQ(rig.state.fxOwner[0].load(), -1);

    // Player 1 takes pad 0 too; then the hold passes to player 2 while player 1 still holds both pads.
    controller.setPad(0, true, 0.5f, 0.5f, 1);
    // Hands the hold to player 2 for three seconds and leaves the pads' owners as they are. A
    // release is judged by the pad's owner, not by the hold; otherwise player 1 could not let go
    // of a pad that is still sounding.
    rig.state.fxLockOwner = 2;
    rig.state.fxLockExpiryMs = int64_t(juce::Time::getMillisecondCounter() + 3000);
    controller.setPad(0, false, 0.5f, 0.5f, 1);
    EXPECT_EQ(rig.state.fxOwner[0].load(), -1); // released, never stuck
    EXPECT_EQ(rig.state.fxLockOwner.load(), 2);
    controller.setPad(5, false, 0.5f, 0.5f, 3); // not the owner: nothing
    EXPECT_EQ(rig.state.fxOwner[5].load(), 1);

    controller.setPad(24, true, 0, 0, 2);
    controller.setLayerColor(7, 0xFF112233);
    controller.setLayerColor(8, 0xFF000000);
    EXPECT_EQ(rig.state.layerColors[7].load(), 0xFF112233u);

    rig.state.fxLockOwner = -1;
    // 0b101 selects layers 0 and 2. The choice is written for each player, not just player 4, and
    // lastTouchedLayerId takes the whole mask, not an index.
    controller.handleLayerSelect(0b101, 4);
    for (auto& mask : rig.state.playerSelectedLayers)
        EXPECT_EQ(mask.load(), 0b101);
    EXPECT_EQ(rig.state.lastTouchedLayerId.load(), 0b101);
}

TEST(PlayerState, AResetPlayerLosesItsInputsAndEffects)
{
    SessionRig rig;
    rig.state.playerSlotActive[2] = true;
    rig.state.playerInputCodes[2][1] = 4;
    rig.state.reverb[2].active = true;
    rig.state.activeTab[2] = 3;
    PlayerStateController direct(rig.state, *rig.engine);
    // Player ids start at 1 and the arrays at 0, so player 3 is index 2.
    direct.resetPlayer(3);
    EXPECT_FALSE(rig.state.playerSlotActive[2].load());
    EXPECT_EQ(rig.state.playerInputCodes[2][1].load(), -1);
    EXPECT_FALSE(rig.state.reverb[2].active.load());
    EXPECT_EQ(rig.state.activeTab[2].load(), 0);
    direct.resetPlayer(7); // ignored
    direct.resetPlayerFxActiveState(6);
}

TEST(PlayerState, PitchPadsStepAndOtherPadsResumeTheEffects)
{
    SessionRig rig;
    auto& controller = *rig.controller;
    auto& fx = rig.engine->getFxController();
    auto pressAndRelease = [&](int pad) {
        controller.setPad(pad, true, 0.5f, 0.5f, 1);
        controller.setPad(pad, false, 0.5f, 0.5f, 1);
    };
    rig.state.megaFxSuspended = true;
    // Fourteen presses stop at step 13. A step isn't a semitone: step 13 gives 48 semitones, and
    // one step down from 0 gives -5.
    for (int i = 0; i < 14; ++i)
        pressAndRelease(7); // "P-UP"
    EXPECT_EQ(fx.pitchStep, 13);
    EXPECT_EQ(rig.engine->getControlSnapshot().copy().pitchStepSemitones, 48.0f);
    EXPECT_TRUE(rig.state.megaFxSuspended.load()); // pitch pads leave a capture's pause alone
    pressAndRelease(3);                            // "P-RST"
    EXPECT_EQ(fx.pitchStep, 0);
    pressAndRelease(11); // "P-DN"
    EXPECT_EQ(rig.engine->getControlSnapshot().copy().pitchStepSemitones, -5.0f);

    controller.setPad(0, true, 0.2f, 0.7f, 1);
    const int firstOrder = fx.padManager.pads[0].order;
    controller.setPad(0, true, 0.2f, 0.7f, 1); // held on: a newer order, the same owner
    EXPECT_GT(fx.padManager.pads[0].order, firstOrder);
    EXPECT_FALSE(rig.state.megaFxSuspended.load());
    EXPECT_EQ(rig.state.getLastTouchedName(), "Lowpass");
    // A copy, which later presses don't change. Pad 0 was pressed twice without a release and has
    // to count as one active slot.
    const auto snapshot = rig.engine->getControlSnapshot().copy();
    EXPECT_EQ(snapshot.numActive, 1);
    EXPECT_EQ(snapshot.activeSlots[0], 0);
    EXPECT_FLOAT_EQ(snapshot.x[0], 0.2f);
    controller.setPad(0, false, 0.2f, 0.7f, 1);
    EXPECT_EQ(rig.engine->getControlSnapshot().copy().numActive, 0);
}

TEST(PlayerState, FourNetworkThreadsPressingAtOnceLeaveOneHolderAndNoStuckPad)
{
    SessionRig rig;
    auto& controller = *rig.controller;
    std::vector<std::thread> threads;
    // Each thread has a pad of its own, so the players compete just for the shared hold. A press
    // may be refused while another player has it, but the release that follows must still leave
    // the pad free.
    for (int player = 1; player <= 4; ++player)
        threads.emplace_back([&controller, player] {
            for (int i = 0; i < 300; ++i)
            {
                controller.setPad(player, true, 0.5f, 0.5f, player);
                controller.setPad(player, false, 0.5f, 0.5f, player);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int pad = 1; pad <= 4; ++pad)
        EXPECT_EQ(rig.state.fxOwner[(size_t)pad].load(), -1) << pad;
    // The hold outlives the releases, so one of the four players still has it at the end.
    EXPECT_GE(rig.state.fxLockOwner.load(), 1);
    EXPECT_LE(rig.state.fxLockOwner.load(), 4);
    EXPECT_EQ(rig.engine->getControlSnapshot().copy().numActive, 0);
}
