#include "LayerAudio.h"
#include "SessionRig.h"

#include "capture/ConsolidationOps.h"
#include "capture/HistoryAccess.h"
#include "core/RiffLayerOps.h"
#include "session/LayerIdentity.h"

#include <gtest/gtest.h>

using namespace quelto;
using C = InstrumentCategory;

namespace
{
// The riff, given its layer ids and peaks, saved and playing; the copy of it in the history.
Riff& addPlaying(SessionRig& rig, Riff riff)
{
    layer_identity::assignMissingLayerIds(riff);
    riff.computePeaks();
    Riff* stored = rig.history.addRiff(std::move(riff));
    history_access::persist(*rig.sessions, *stored);
    rig.playback().playRiff(*stored, true, 0);
    return *stored;
}

// A playing, saved riff of `count` unclassified layers.
juce::Uuid addPlayingRiff(SessionRig& rig, int count)
{
    Riff riff;
    riff.name = "Drums";
    riff.sourceSampleRate = SessionRig::rate;
    for (int i = 0; i < count; ++i)
        riff_layers::merge(riff, constant(0.1f * float(i + 1), 96000), 1.0f, 120.0, 1);
    return addPlaying(rig, std::move(riff)).id;
}

Riff& riffOf(SessionRig& rig, const juce::Uuid& id)
{
    for (auto& riff : rig.history.riffs)
        if (riff.id == id)
            return riff;
    throw std::logic_error("riff not in the history");
}
} // namespace

TEST(ConsolidationController, ThreeDrumLayersFoldIntoOneCompositeThatReachesTheDisk)
{
    Riff composite;
    {
        SessionRig rig("Consolidation");
        rig.state.autoDrumConsolidateEnabled = true;
        rig.state.drumConsolidateThreshold = 2;
        const auto id = addPlayingRiff(rig, 4);
        auto& consolidation = rig.controller->getConsolidation();
        const auto orders = riffOf(rig, id).layerOrder;

        consolidation.onLayerAnalyzed(id, orders[0], C::Drums);
        EXPECT_TRUE(consolidation.pendingFor(C::Drums).layerOrders.empty()); // below the threshold
        consolidation.onLayerAnalyzed(id, orders[1], C::Drums);
        EXPECT_EQ(consolidation.pendingFor(C::Drums).layerOrders.size(), 2u); // waiting on the timer
        rig.controller->panic();
        consolidation.onLayerAnalyzed(id, orders[2], C::Drums); // three: at once
        EXPECT_TRUE(consolidation.pendingFor(C::Drums).riffId.isNull());
        // The folded riff plays on as the performers left it: still stopped, still muted.
        rig.play(480 * 30, {});
        test::pumpMessages(150);
        EXPECT_FALSE(rig.state.isPlaying.load());
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(rig.playback().mixerMuted[(size_t)i].load()) << i;
        EXPECT_EQ(rig.playback().getCurrentlyPlayingRiffId(), id);

        const auto& riff = riffOf(rig, id);
        EXPECT_EQ(riff.layers, 2);                                // the composite and the unclassified layer
        EXPECT_EQ(riff.compositeRoleOf(1), CompositeRole::Drums); // in the drums' home slot
        EXPECT_TRUE(riff.lockedOf(1));
        EXPECT_NEAR(riff.layerBuffers[1].getSample(0, 10), 0.6f, 1e-5f);
        composite = riff;
    } // quit straight away

    SessionManager sessions;
    sessions.setJamName("Consolidation");
    RiffHistory history;
    sessions.loadManifestMetadata(history);
    sessions.scheduleAudioLoading(history, composite.id);
    ASSERT_TRUE(test::pumpMessagesUntil(
        [&] { return !history.riffs.empty() && history.riffs[0].audioLoaded.load(); }, 20000));
    const auto& reopened = history.riffs[0];
    EXPECT_EQ(reopened.layers, 2);
    ASSERT_GT(reopened.numSlots(), 1);
    EXPECT_EQ(reopened.layerBuffers[1].getNumSamples(), 96000);
    EXPECT_NEAR(reopened.layerBuffers[1].getSample(0, 10), 0.6f, 1e-4f);
}

TEST(ConsolidationController, AKnownKickConsolidatesAtOnceAndALoadCancelsWaiting)
{
    SessionRig rig;
    rig.state.autoDrumConsolidateEnabled = true;
    const auto id = addPlayingRiff(rig, 3);
    auto& consolidation = rig.controller->getConsolidation();
    auto& riff = riffOf(rig, id);
    riff.layerInstrumentCategories = {uint8_t(C::Kick), uint8_t(C::Kick), 0};
    consolidation.onLayerClassifiedExplicit(id, riff.layerOrder[0], C::Kick);
    EXPECT_EQ(riffOf(rig, id).compositeRoleOf(0), CompositeRole::Kick);
    EXPECT_EQ(riffOf(rig, id).layers, 2);

    // Bass with the drums off: a drums result is filed as other and never folded.
    rig.state.autoDrumConsolidateEnabled = false;
    const auto other = addPlayingRiff(rig, 2);
    const auto orders = riffOf(rig, other).layerOrder;
    consolidation.onLayerAnalyzed(other, orders[0], C::Drums);
    const auto& filed = riffOf(rig, other);
    EXPECT_EQ(filed.categoryOf(consolidation::slotOfOrder(filed, orders[0])), C::Other);

    rig.state.autoBassConsolidateEnabled = true;
    rig.state.bassConsolidateThreshold = 2;
    consolidation.onLayerAnalyzed(other, orders[0], C::Bass);
    consolidation.onLayerAnalyzed(other, orders[1], C::Bass);
    EXPECT_EQ(consolidation.pendingFor(C::Bass).layerOrders.size(), 2u);
    rig.controller->loadRiff(id);
    EXPECT_TRUE(consolidation.pendingFor(C::Bass).riffId.isNull());
}

TEST(ConsolidationController, ALaterDrumLayerWaitsForTheTimerThenFoldsIntoTheComposite)
{
    SessionRig rig;
    rig.state.autoDrumConsolidateEnabled = true;
    rig.state.drumConsolidateThreshold = 2;
    const auto id = addPlayingRiff(rig, 2);
    auto& riff = riffOf(rig, id);
    riff.layerInstrumentCategories = {uint8_t(C::Drums), 0};
    riff.layerCompositeRoles = {uint8_t(CompositeRole::Drums), 0};
    riff.layerFaderLevels = {0.4f, 1.0f};
    riff.layerLocked = {true, false};
    rig.playback().setMixerLayerVolume(0, 0.4f); // as the band hears it
    for (auto& mask : rig.state.playerSelectedLayers)
        mask = 0b01; // the composite
    const auto newOrder = riff.layerOrder[1];

    auto& consolidation = rig.controller->getConsolidation();
    consolidation.onLayerAnalyzed(id, newOrder, C::Drums); // one composite and one new layer: the threshold
    EXPECT_EQ(consolidation.pendingFor(C::Drums).layerOrders, std::vector<int>{newOrder});
    ASSERT_TRUE(
        test::pumpMessagesUntil([&] { return consolidation.pendingFor(C::Drums).riffId.isNull(); }, 8000));

    const auto& folded = riffOf(rig, id);
    const int composite = consolidation::compositeSlot(folded, C::Drums);
    ASSERT_EQ(composite, 1); // homed
    EXPECT_EQ(folded.layers, 1);
    EXPECT_FLOAT_EQ(folded.faderLevelOf(composite), 0.4f);
    EXPECT_TRUE(folded.lockedOf(composite));
    // Both as they were heard, 0.1 under 0.4 and 0.2 under 1, now under the composite's 0.4.
    EXPECT_NEAR(folded.layerBuffers[(size_t)composite].getSample(0, 5), 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ(rig.playback().mixerVolumes[(size_t)composite].load(), 0.4f);
    EXPECT_TRUE(rig.playback().mixerLocked[(size_t)composite].load());
    for (auto& mask : rig.state.playerSelectedLayers)
        EXPECT_EQ(mask.load(), 0b10); // still the composite, in the slot homing gave it
}

namespace
{
// The level of each of the next `blocks` blocks of output, rendered without running the messages.
std::vector<float> listen(SessionRig& rig, int blocks)
{
    juce::AudioBuffer<float> io(2, SessionRig::block);
    std::vector<float> levels;
    for (int b = 0; b < blocks; ++b)
    {
        io.clear();
        rig.engine->process(juce::AudioSourceChannelInfo(&io, 0, SessionRig::block), HostTransportInfo{});
        levels.push_back(io.getRMSLevel(0, 0, SessionRig::block));
    }
    return levels;
}
} // namespace

TEST(ConsolidationController, AHomingAndTheFoldAfterItKeepEveryBlockAtTheLevelHeardHoweverLongACopyTakes)
{
    SessionRig rig;
    rig.state.autoBassConsolidateEnabled = true;
    rig.state.bassConsolidateThreshold = 2;
    rig.state.isPlaying = true;
    // The bass line in its home slot 2 and the first loop moved out to slot 3, both at half; a second bass
    // take, just recorded into slot 0, pulled all the way down by the band.
    Riff riff;
    riff.sourceSampleRate = SessionRig::rate;
    for (const float level : {0.2f, 0.3f, 0.6f, 0.2f})
        riff_layers::merge(riff, constant(level, 96000), 1.0f, 120.0, 1);
    riff.layerBuffers[1] = {};
    riff.layers = riff_layers::countLayers(riff);
    riff.layerInstrumentCategories = {0, 0, uint8_t(C::Bass), uint8_t(C::Other)};
    riff.layerFaderLevels = {0.0f, 1.0f, 0.5f, 0.5f};
    riff.layerVolumeTouched = {true, false, true, true};
    Riff* stored = &addPlaying(rig, std::move(riff));
    const auto id = stored->id;
    const int newTake = stored->layerOrder[0];

    const float heard = listen(rig, 10).back();
    ASSERT_NEAR(heard, 0.4f, 1e-4f);
    std::vector<float> levels;
    // On a busy machine a copy of the riff can take many blocks: here it cannot start while they play.
    const auto whileACopyWaits = [&] {
        {
            const juce::SpinLock::ScopedLockType busy(rig.history.lock);
            const auto more = listen(rig, 30);
            levels.insert(levels.end(), more.begin(), more.end());
        }
        test::pumpMessages(50);
        const auto more = listen(rig, 100);
        levels.insert(levels.end(), more.begin(), more.end());
    };
    auto& consolidation = rig.controller->getConsolidation();
    consolidation.onLayerAnalyzed(id, newTake, C::Bass); // homed, and the fold waits on the timer
    ASSERT_EQ(riffOf(rig, id).categoryOf(2), C::Bass);
    whileACopyWaits();
    consolidation.consolidateCategory(id, C::Bass); // what the timer does
    ASSERT_EQ(riffOf(rig, id).compositeRoleOf(2), CompositeRole::Bass);
    whileACopyWaits();

    float lowest = 0.0f, highest = 0.0f;
    for (const float level : levels)
    {
        const float db = juce::Decibels::gainToDecibels(level / heard, -100.0f);
        lowest = std::min(lowest, db);
        highest = std::max(highest, db);
    }
    RecordProperty("lowestBlockDb", std::to_string(lowest));
    RecordProperty("highestBlockDb", std::to_string(highest));
    EXPECT_GT(lowest, -0.5f);
    EXPECT_LT(highest, 0.5f);
}

TEST(ConsolidationController, TwoHomingsBeforeTheNextBlockLeaveTheLayerAtTheLevelItWasHeardAt)
{
    SessionRig rig;
    rig.state.isPlaying = true;
    Riff riff;
    riff.sourceSampleRate = SessionRig::rate;
    riff_layers::merge(riff, constant(0.4f, 96000), 1.0f, 120.0, 1);
    riff.layerInstrumentCategories = {uint8_t(C::Other)};
    riff.layerFaderLevels = {0.5f};
    Riff* stored = &addPlaying(rig, std::move(riff));
    const auto id = stored->id;
    for (int slot = 1; slot < 4; ++slot) // the slots the layer passes through are pulled down
        rig.playback().setMixerLayerVolume(slot, 0.0f);
    const float heard = listen(rig, 10).back();
    ASSERT_NEAR(heard, 0.2f, 1e-4f);

    auto& consolidation = rig.controller->getConsolidation();
    consolidation.arrangeHoming(id); // out of the rhythm section's slots
    ASSERT_EQ(riffOf(rig, id).categoryOf(3), C::Other);
    riffOf(rig, id).layerInstrumentCategories[3] = uint8_t(C::Drums);
    consolidation.arrangeHoming(id); // and into the drums' slot, before a block has played the first move
    ASSERT_EQ(riffOf(rig, id).categoryOf(1), C::Drums);
    test::pumpMessages(50);
    for (const float level : listen(rig, 50))
        ASSERT_NEAR(juce::Decibels::gainToDecibels(level / heard, -100.0f), 0.0f, 0.5f);
}
