/*
 * Checks how layers fold into composites, how the live mix is committed to a new riff, who holds
 * the effects lock, and how posts reach the editor. The consolidation calls edit the riff they are
 * given, finding layers by order number or by slot, while the mix_commit calls build a new riff
 * from a source and a mixer. Layers hold one constant value each, so an expected mix is a short
 * sum.
 */
#include "capture/ConsolidationOps.h"
#include "capture/FxLock.h"
#include "capture/MixCommit.h"
#include "capture/SessionCallbacks.h"
#include "core/RiffLayerOps.h"
#include "LayerAudio.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quelto;
using C = InstrumentCategory;

namespace
{
struct Layer
{
    float value;
    int samples;
    float bars;
    C category;
};

Riff riffOf(std::initializer_list<Layer> layers)
{
    Riff riff;
    for (const auto& l : layers)
        riff_layers::merge(riff, constant(l.value, l.samples), l.bars, 120.0, 1);
    int i = 0;
    // Categories are written after all the merges because merge() is not given one; this relies on
    // merge() having made a list entry for each layer.
    for (const auto& l : layers)
        riff.layerInstrumentCategories[(size_t)i++] = uint8_t(l.category);
    return riff;
}
} // namespace

TEST(Consolidation, ClassificationsAreFiledByLayerNumberAndCounted)
{
    auto riff = riffOf({{0.1f, 8, 1, C::None}, {0.1f, 8, 1, C::None}, {0.1f, 8, 1, C::Drums}});
    EXPECT_TRUE(consolidation::fileClassification(riff, riff.layerOrder[1], C::Drums));
    EXPECT_FALSE(consolidation::fileClassification(riff, 99, C::Drums));
    EXPECT_EQ(riff.originOf(1), ClassificationOrigin::Classifier);

    riff.layerMuted = {false, false, true};
    const auto count = consolidation::countCategory(riff, C::Drums);
    EXPECT_EQ(count.composites, 0);
    EXPECT_EQ(count.newLayerOrders, std::vector<int>{riff.layerOrder[1]}); // the muted one waits outside
    // Both the muted layer and the unknown number 99 drop out, leaving slot 1.
    EXPECT_EQ(consolidation::resolveSlots(riff, {riff.layerOrder[1], riff.layerOrder[2], 99}, C::Drums),
              std::vector<int>{1});
}

TEST(Consolidation, TheFirstCompositeIsBouncedThenLaterLayersFoldIn)
{
    auto riff = riffOf({{0.2f, 8, 2, C::Bass}, {0.3f, 16, 4, C::Bass}, {0.5f, 8, 1, C::Other}});
    ASSERT_TRUE(consolidation::initialBounceInto(riff, C::Bass, {0, 1}));
    EXPECT_EQ(riff.compositeRoleOf(0), CompositeRole::Bass);
    EXPECT_TRUE(riff.lockedOf(0));
    EXPECT_TRUE(riff.volumeTouchedOf(0));
    EXPECT_EQ(riff.barsOf(0), 4.0f);
    EXPECT_EQ(riff.layerBuffers[0].getNumSamples(), 16);
    // Sample 9 lies past the end of the 8-sample layer, so 0.2 + 0.3 shows that the shorter loop
    // was repeated to fill the longer one.
    EXPECT_NEAR(riff.layerBuffers[0].getSample(0, 9), 0.5f, 1e-6f);
    EXPECT_TRUE(riff.isSlotFree(1));
    EXPECT_EQ(riff.layers, 2);
    EXPECT_EQ(consolidation::compositeSlot(riff, C::Bass), 0);

    // A later bass layer folds in; the composite keeps its fader level and lock, and the new layer is as
    // loud under that fader as it was under its own: 0.4 × 0.5 + 1 × 0.1, stored under 0.4.
    riff.layerFaderLevels[0] = 0.4f;
    riff.layerBuffers[1] = constant(0.1f, 16);
    riff.layerInstrumentCategories[1] = uint8_t(C::Bass);
    ASSERT_TRUE(consolidation::mixIntoComposite(riff, C::Bass, 0, {1}));
    // The sum heard is 0.3, and 0.3 / 0.4 = 0.75 is what must be stored for the fader to bring it
    // back.
    EXPECT_NEAR(riff.layerBuffers[0].getSample(1, 3), 0.75f, 1e-6f);
    EXPECT_EQ(riff.faderLevelOf(0), 0.4f);
    EXPECT_TRUE(riff.lockedOf(0));
    EXPECT_TRUE(riff.isSlotFree(1));
    EXPECT_EQ(riff.originOf(0), ClassificationOrigin::Inherited);
}

TEST(Consolidation, MusicalLengthComesFromTheLongestLoop)
{
    auto riff = riffOf({{0.1f, 8, 4, C::Drums}, {0.1f, 16, 8, C::Drums}});
    // The tempo has to come from the same layer as the length: the 8-bar loop brings 90, not the
    // first layer's 100.
    riff.layerBpms = {100.0, 90.0};
    const auto length = consolidation::compositeMusicalLength(riff, {0, 1});
    EXPECT_EQ(length.bars, 8.0f);
    EXPECT_EQ(length.bpm, 90.0);

    // Without bars per layer the riff's own bar count is used; with no slots at all the tempo
    // falls back to 120.
    riff.layerBars.clear();
    riff.bars = 3.0f;
    EXPECT_EQ(consolidation::compositeMusicalLength(riff, {0, 1}).bars, 3.0f);
    EXPECT_EQ(consolidation::compositeMusicalLength(riff, {}).bpm, 120.0);
}

TEST(MixCommit, CommitKeepsAudibleLayersAndEmptiesSilentOnes)
{
    auto source =
        riffOf({{0.1f, 8, 1, C::Bass}, {0.2f, 8, 1, C::None}, {0.3f, 8, 1, C::None}, {0.4f, 8, 1, C::None}});
    source.layerIds = {"a", "b", "c", "d"};
    source.name = "Riff 3";
    LiveMixer mixer;
    mixer.faders.muted[1] = true;
    mixer.faders.volumes = {0.8f, 1.0f, 0.0011f, 0.001f};
    mixer.faders.locked[0] = true;

    const auto riff = mix_commit::committedRiff(source, mixer);
    EXPECT_EQ(riff.name, "Riff 3 (Mixed)");
    EXPECT_EQ(riff.source, "Mixer Commit");
    EXPECT_NE(riff.id, source.id);
    // Silent layers are emptied but keep their place, so the slots after them do not shift.
    ASSERT_EQ(riff.numSlots(), 4);
    EXPECT_EQ(riff.layerBuffers[0].getSample(0, 0), 0.1f);
    EXPECT_EQ(riff.layerFaderLevels[0], 0.8f);
    EXPECT_TRUE(riff.layerLocked[0]);
    EXPECT_EQ(riff.categoryOf(0), C::Bass);
    EXPECT_TRUE(riff.isSlotFree(1));
    EXPECT_FALSE(riff.isSlotFree(2)); // any level above 0.001 is heard
    EXPECT_TRUE(riff.isSlotFree(3));
    // An emptied slot returns to neutral: fader 1 instead of the live 0.001, and no layer id.
    EXPECT_EQ(riff.layerFaderLevels[3], 1.0f);
    EXPECT_EQ(riff.layerIds[3], "");
    EXPECT_TRUE(riff.layerOrder.empty());
}

TEST(MixCommit, ConsolidationHearsTheLiveMutesFirst)
{
    auto source = riffOf({{0.1f, 8, 1, C::Drums}, {0.2f, 8, 1, C::Drums}, {0.3f, 8, 1, C::Other}});
    LiveMixer mixer;
    mixer.faders.muted[1] = true;
    // The mask 0b011 selects slots 0 and 1. Here the list does close up, so the layer from slot 2
    // ends in slot 1.
    const auto riff = mix_commit::consolidatedRiff(source, mixer, 0b011, 2);
    EXPECT_EQ(riff.source, "Consolidate");
    ASSERT_EQ(riff.numSlots(), 2);
    EXPECT_NEAR(riff.layerBuffers[0].getSample(0, 0), 0.1f, 1e-6f); // the muted layer is left out
    EXPECT_TRUE(riff.lockedOf(0));
    EXPECT_EQ(riff.categoryOf(0), C::Drums);
    EXPECT_EQ(riff.layerBuffers[1].getSample(0, 0), 0.3f);
    EXPECT_EQ(source.numSlots(), 3); // the source is untouched
}

TEST(FxLock, AnotherPlayerWaitsUntilTheHoldExpiresAcrossTheCounterWrap)
{
    // The second start is 256 ticks before the 32-bit counter wraps, so start + 1000 becomes 744.
    // The elapsed time must come from unsigned subtraction; comparing the raw values would fail.
    for (const uint32_t start : {1000u, 0xFFFFFF00u})
    {
        QueltoAudioState state;
        FxLock lock(state);
        EXPECT_TRUE(lock.tryTake(1, start));
        EXPECT_FALSE(lock.tryTake(2, start + 1000));
        // The renewal restarts a hold of 3000 ticks: at 4999 only 2999 have passed and player 2 is
        // refused, at 5000 the full 3000 have.
        EXPECT_TRUE(lock.tryTake(1, start + 2000)); // renewed by its owner
        EXPECT_FALSE(lock.tryTake(2, start + 4999));
        EXPECT_TRUE(lock.tryTake(2, start + 5000));
        EXPECT_EQ(state.fxLockOwner.load(), 2);
    }
}

TEST(SessionCallbacks, PostsReachTheEditorOnlyWhileItIsThere)
{
    // Optional, so that a callback that never ran can be told from one that brought a layer
    // number.
    std::optional<int> layerSeen;
    double bpmSeen = 0.0;
    {
        SessionCallbacks callbacks;
        callbacks.postMixerVolume(1, 0.5f); // nothing installed: nothing posted
        callbacks.setMixerLayerVolumeSync([&](int layer, float) { layerSeen = layer; });
        callbacks.setBpmSync([&](double bpm) { bpmSeen = bpm; });
        callbacks.postMixerVolume(3, 0.5f);
        callbacks.postBpm(92.0);
        // Posts are delivered by the message loop, so neither value changes until it is pumped.
        EXPECT_TRUE(test::pumpMessagesUntil([&] { return layerSeen.has_value() && bpmSeen == 92.0; }));
        EXPECT_EQ(layerSeen, 3);

        // Left undelivered on purpose: no messages run between this post and the end of the scope.
        callbacks.postBpm(100.0);
    } // gone before its post runs
    // Gives the leftover post its chance to run; if it still reached the callback, bpmSeen would
    // be 100.
    test::pumpMessages(50);
    EXPECT_EQ(bpmSeen, 92.0);
}
