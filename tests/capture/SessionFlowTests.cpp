/*
 * Drives the engine, riff history, disk saving and session controller together through SessionRig,
 * with synthetic tones, silence or a single click as input. The usual path is to record a first
 * loop, which sets the tempo, then play more input and call triggerSection to make a new riff from
 * it. The tests then read the riff through rig.playing() and rig.history. Saving and some mix
 * operations finish later, so the tests pump the message loop, flush the saves or destroy the rig
 * before they check those results.
 */
#include "SessionRig.h"

#include "session/RiffPersistence.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quelto;

namespace
{
// The phase comes from the absolute clock position, so a tone carries on smoothly across blocks
// and across separate play() calls.
std::function<float(uint64_t)> tone(double hz, float level = 0.3f)
{
    return [=](uint64_t p) {
        return level * float(std::sin(double(p) * 2.0 * juce::MathConstants<double>::pi * hz / 48000.0));
    };
}

// The riffs of `jam` as a fresh start finds them, audio loaded.
std::vector<Riff> reopen(const juce::String& jam)
{
    SessionManager sessions;
    sessions.setJamName(jam);
    RiffHistory history;
    sessions.loadManifestMetadata(history);
    // juce::Uuid() makes a new random id, so it matches no riff in the history.
    sessions.scheduleAudioLoading(history, juce::Uuid());
    const bool loaded = test::pumpMessagesUntil(
        [&] {
            // The lock is taken anew for each poll and released between polls. An empty history
            // satisfies all_of at once, so callers have to check the number of riffs themselves.
            const juce::SpinLock::ScopedLockType hold(history.lock);
            return std::all_of(history.riffs.begin(), history.riffs.end(),
                               [](const Riff& r) { return r.audioLoaded.load() || r.layers == 0; });
        },
        20000);
    EXPECT_TRUE(loaded);
    return std::move(history.riffs);
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Buffers of different shape count as infinitely far apart, which fails any upper bound. Two
    // empty buffers of equal shape give 0.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return INFINITY;
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return worst;
}

// Returns the lowest slot that holds a layer, or -1 if all are free. Callers use the result
// directly as an index or a shift, so the riff must hold at least one layer.
int firstHeld(const Riff& riff)
{
    for (int i = 0; i < riff.numSlots(); ++i)
        if (!riff.isSlotFree(i))
            return i;
    return -1;
}

// Looks the riff up by id, so the order in which riffs come back from disk does not matter. A
// failed ASSERT leaves only this helper, and the caller goes on to the next riff.
void expectSameOnDisk(const Riff& original, const std::vector<Riff>& reopened)
{
    const auto found =
        std::find_if(reopened.begin(), reopened.end(), [&](const Riff& r) { return r.id == original.id; });
    ASSERT_NE(found, reopened.end()) << original.name;
    EXPECT_EQ(found->name, original.name);
    EXPECT_EQ(found->layers, original.layers);
    for (int i = 0; i < original.numSlots(); ++i)
    {
        if (original.isSlotFree(i))
            continue;
        // Guards the indexing below, since a riff read back with fewer slots would otherwise be
        // read out of range.
        ASSERT_LT(i, found->numSlots()) << original.name;
        EXPECT_LT(largestDifference(original.layerBuffers[(size_t)i], found->layerBuffers[(size_t)i]), 1e-4f)
            << original.name << " slot " << i;
    }
}
} // namespace

TEST(SessionFlow, AnEightSecondFirstLoopSetsTheTempoAndPlays)
{
    SessionRig rig;
    // Differs from the expected result, so the 120 checked below can only come from the loop
    // length: 8 s at 120 bpm is 16 beats, or 4 bars of four.
    rig.state.bpm = 100.0;
    rig.recordFirstLoop(8.0, tone(220.0));

    ASSERT_EQ(rig.history.riffs.size(), 1u);
    const auto& riff = rig.history.riffs[0];
    EXPECT_EQ(riff.name, "Riff 1");
    EXPECT_DOUBLE_EQ(riff.bpm, 120.0);
    EXPECT_EQ(riff.bars, 4.0f);
    EXPECT_EQ(riff.layers, 1);
    EXPECT_EQ(riff.layerBuffers[0].getNumSamples(), 8 * 48000);
    EXPECT_DOUBLE_EQ(rig.state.bpm.load(), 120.0);
    EXPECT_TRUE(rig.state.isPlaying.load());
    EXPECT_FALSE(rig.state.isRecordFirstLoopMode.load());
    EXPECT_EQ(rig.playback().getCurrentlyPlayingRiffId(), riff.id);
    // Bit 0 stands for slot 0. The new layer is selected even for index 3, a player slot the rig
    // never activates.
    EXPECT_EQ(rig.state.playerSelectedLayers[3].load(), 1);

    // A second stop has no open start: nothing new, tempo kept.
    rig.state.bpm = 90.0;
    rig.controller->stopFirstLoopRecord(1, rig.clock(), 0.0);
    EXPECT_EQ(rig.history.riffs.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.state.bpm.load(), 90.0);
}

TEST(SessionFlow, OverdubsBounceCommitAndConsolidateEachMakeTheSpecifiedRiff)
{
    // Declared outside the inner scope so that the copies outlive the rig and can be compared with
    // what its shutdown left on disk.
    std::vector<Riff> made;
    {
        SessionRig rig("Overdubs");
        rig.state.autoBassConsolidateEnabled = false; // no classifier moving slots between the steps
        rig.recordFirstLoop(2.0, tone(110.0));
        for (int take = 2; take <= 8; ++take)
        {
            // At 120 bpm one bar lasts 2 s, or 96000 samples, so each pass supplies exactly one
            // bar. Take n leaves n layers in a riff named "Riff n".
            rig.play(48000 * 2, tone(110.0 * take));
            rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
            ASSERT_EQ(rig.playing()->layers, take);
            EXPECT_EQ(rig.playing()->name, "Riff " + juce::String(take));
        }

        rig.state.playerSelectedLayers[1] = 0b100000; // the sixth take
        rig.play(48000 * 2, tone(990.0));             // a ninth take folds the eight into one
        rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
        EXPECT_EQ(rig.playing()->layers, 2);
        EXPECT_TRUE(rig.playing()->isSlotFree(0)); // homing keeps the rhythm slots free
        // The first loop, seven overdubs and the folding take make nine; earlier riffs stay in the
        // history.
        EXPECT_EQ(rig.history.riffs.size(), 9u);
        // The sixth take is in the sum now, which is selected where homing put it, and so is the new take.
        EXPECT_EQ(rig.state.playerSelectedLayers[1].load(), rig.playing()->heldSlotMask());

        const int folded = firstHeld(*rig.playing());
        rig.state.autoSelectNewLayers = false;
        rig.state.activeTab[0] = 1; // an FX bounce of the folded layer
        // The mask holds one bit per slot, so this selects the folded layer alone.
        rig.state.playerSelectedLayers[0] = uint8_t(1u << folded);
        rig.play(48000 * 2, tone(330.0));
        rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
        EXPECT_EQ(rig.playing()->source, "FX Bounce");
        EXPECT_EQ(rig.playing()->layers, 2);
        // The bounce sits in the last slot; with eight slots, for example, the mask would be 1 <<
        // 7 = 128.
        EXPECT_EQ(rig.state.playerSelectedLayers[2].load(),
                  1u << (rig.playing()->numSlots() - 1)); // the bounce
        rig.state.activeTab[0] = 0;

        const int kept = firstHeld(*rig.playing());
        rig.playback().setMixerLayerVolume(kept, 0.5f);
        // Kept now because the commit replaces the playing riff, and the new name is built from
        // this one.
        const auto bounced = rig.playing()->name;
        rig.controller->commitCurrentMix();
        rig.play(480 * 30, {}); // the asynchronous installation lands within a few ticks
        test::pumpMessagesUntil(
            [&] { return rig.playing() != nullptr && rig.playing()->source == "Mixer Commit"; });
        // The result of the pump is ignored, so this assertion is what stops the test if the
        // commit has not arrived.
        ASSERT_EQ(rig.playing()->source, "Mixer Commit");
        EXPECT_EQ(rig.playing()->name, bounced + " (Mixed)");
        EXPECT_FLOAT_EQ(rig.playing()->layerFaderLevels[(size_t)kept], 0.5f);
        EXPECT_EQ(rig.playing()->layers, 2);

        // Adding the bit of the kept slot makes sure that layer is part of the mix, whatever
        // player 1 has selected.
        rig.controller->consolidateSelectedMix(rig.state.playerSelectedLayers[0].load() | uint8_t(1u << kept),
                                               1);
        test::pumpMessagesUntil(
            [&] { return rig.playing() != nullptr && rig.playing()->source == "Consolidate"; });
        ASSERT_EQ(rig.playing()->source, "Consolidate");
        EXPECT_EQ(rig.playing()->layers, 1);
        EXPECT_TRUE(rig.playing()->lockedOf(0));
        // Nine riffs from the takes, plus one each for the bounce, the commit and the
        // consolidation.
        EXPECT_EQ(rig.history.riffs.size(), 12u);

        for (const auto& riff : rig.history.riffs)
            made.push_back(riff);
    } // quit at once: every queued save still reaches the disk

    const auto reopened = reopen("Overdubs");
    EXPECT_EQ(reopened.size(), made.size());
    for (const auto& riff : made)
        expectSameOnDisk(riff, reopened);
}

TEST(SessionFlow, AfterPanicAFirstLoopSurvivesTheNextOverdub)
{
    SessionRig rig;
    rig.state.autoBassConsolidateEnabled = false;
    rig.controller->panic();
    rig.recordFirstLoop(2.0, tone(220.0));
    EXPECT_FALSE(rig.history.riffs[0].mutedOf(0)); // stored as it plays
    rig.state.isPlaying = true;
    rig.play(48000 * 2, tone(440.0));
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    ASSERT_NE(rig.playing(), nullptr);
    EXPECT_EQ(rig.playing()->layers, 2);
    // Slot 0 still holds the first loop, so the overdub added a layer and did not replace it.
    EXPECT_FALSE(rig.playing()->isSlotFree(0));
}

TEST(SessionFlow, ALoadedRiffPlaysAtItsOwnTempo)
{
    SessionRig rig;
    rig.recordFirstLoop(2.6, tone(220.0)); // about 92.3 bpm
    const auto first = rig.history.riffs[0].id;
    rig.controller->createNewBlankRiff();
    // Moves the tempo away from that of the first riff, so that only loadRiff can bring it back.
    rig.engine->setBpm(120.0);
    rig.controller->loadRiff(first);
    // One bar of four beats in 2.6 s gives 4 * 60 / 2.6 = 92.3077 bpm.
    EXPECT_NEAR(rig.state.bpm.load(), 92.3077, 1e-3);
    EXPECT_EQ(rig.history.riffs.size(), 1u); // leaving the blank riff discards it
}

TEST(SessionFlow, ACaptureIsSavedIntoTheJamItWasMadeIn)
{
    SessionRig rig("First Jam");
    rig.recordFirstLoop(2.0, tone(220.0));
    rig.play(48000 * 2, tone(330.0));
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    const auto id = rig.playing()->id;
    // Read before the jam changes, because getJamPath() follows the current jam name.
    const auto firstJam = rig.sessions->getJamPath();
    rig.sessions->setJamName("Second Jam"); // at once, before the disk has caught up
    ASSERT_TRUE(rig.sessions->flushPendingSaves(10000));
    EXPECT_TRUE(riff_persistence::manifestFile(firstJam, id).existsAsFile());
    EXPECT_FALSE(riff_persistence::manifestFile(rig.sessions->getJamPath(), id).existsAsFile());
}

TEST(SessionFlow, AClickPlayedIntoTheEngineLandsOnItsBeat)
{
    // Ages are in samples before the capture. All are below 96000, so each click falls inside the
    // last bar played.
    for (const int clickAge : {7000, 31000, 64999})
    {
        SessionRig rig;
        rig.state.autoBassConsolidateEnabled = false;
        rig.recordFirstLoop(2.0, {}); // silence: a riff without layers that starts the transport at 120 bpm
        rig.play(48000 * 2, {});
        // The next call plays 96000 samples, so an age of 7000 puts the click 89000 samples into
        // it.
        const uint64_t click = rig.clock() + 96000 - uint64_t(clickAge);
        rig.play(96000, [&](uint64_t p) { return p == click ? 0.9f : 0.0f; });
        // Read before the capture, so the playhead belongs to the same moment as the clock passed
        // to triggerSection.
        const double beatNow = rig.state.playhead.load();
        rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
        ASSERT_EQ(rig.playing()->layers, 1);
        const auto& loop = rig.playing()->layerBuffers[0];
        int found = 0;
        for (int i = 0; i < loop.getNumSamples(); ++i)
            if (std::abs(loop.getSample(0, i)) > std::abs(loop.getSample(0, found)))
                found = i;
        // Heard one block after it was played; the grid puts beat 0 of the bar at sample 0.
        const double beat = beatNow - (clickAge + SessionRig::block) / 48000.0 * 2.0;
        // The beat can be negative when the click came before the playhead's zero, and fmod keeps
        // the sign. Adding 4 and reducing again maps -0.5 to 3.5, for example.
        const double inBar = std::fmod(std::fmod(beat, 4.0) + 4.0, 4.0);
        // A bar of 4 beats spans 96000 samples, so beat 1 lands at 24000. The remainder turns a
        // position that rounds up to 96000 back into 0.
        const int expected = int(std::lround(inBar / 4.0 * 96000)) % 96000;
        EXPECT_LE(std::abs(found - expected), 2) << clickAge;
    }
}

TEST(SessionFlow, ACapturedLayerIsClassifiedInTheBackground)
{
    SessionRig rig;
    rig.recordFirstLoop(2.0, tone(110.0));
    rig.play(48000 * 2, tone(55.0, 0.5f));
    rig.controller->triggerSection(1.0f, 1, rig.clock(), 0.0);
    const auto id = rig.playing()->id;
    // Follows the capture by id and accepts any slot whose origin is the classifier. It does not
    // check which class was chosen.
    const auto classified = [&] {
        for (const auto& riff : rig.history.riffs)
            if (riff.id == id)
                for (int i = 0; i < riff.numSlots(); ++i)
                    if (riff.originOf(i) == ClassificationOrigin::Classifier)
                        return true;
        return false;
    };
    EXPECT_TRUE(test::pumpMessagesUntil(classified, 15000));
}
