/*
 * Checks the riff_layers operations on small riffs built in memory. Tests fill slots through
 * merge, mostly by way of riffOf, with constant-valued layers, so a single sample read back by
 * valueAt shows which layer a slot holds or what a mix adds up to. Selections are bit masks in
 * which bit i stands for slot i. merge and sumToSingleLayer return the slot that received the
 * audio, or -1 when nothing was placed or folded.
 */
#include "core/RiffLayerOps.h"
#include "LayerAudio.h"

#include <gtest/gtest.h>

using namespace quelto;
namespace layers = quelto::riff_layers;

namespace
{
// A riff of one constant layer per value, categories as given.
Riff riffOf(std::initializer_list<float> values, std::initializer_list<InstrumentCategory> categories = {})
{
    // Merging into an empty riff fills the slots in order, so the nth value ends up in slot n,
    // counted from 0. Every layer is one bar at 120 bpm.
    Riff riff;
    for (const float v : values)
        layers::merge(riff, constant(v), 1.0f, 120.0, 1);
    // Categories are written after the merges, straight into the slots. Subscripting does not grow
    // the container, so the list must not be longer than the room merge has made.
    int i = 0;
    for (auto c : categories)
        riff.layerInstrumentCategories[(size_t)i++] = uint8_t(c);
    return riff;
}

float valueAt(const Riff& riff, int slot)
{
    // One sample is enough because the layers are constant. The slot must hold audio, since
    // nothing here checks for an empty buffer.
    return riff.layerBuffers[(size_t)slot].getSample(0, 0);
}
} // namespace

TEST(RiffLayerOps, MergeFillsTheFirstFreeSlotAndDropsMutedLayers)
{
    auto riff = riffOf({0.1f, 0.2f, 0.3f});
    riff.layerMuted[1] = true;
    // Saved before the merge, which gives slot 1 a new order number.
    const int orderOfMuted = riff.layerOrder[1];

    // A muted layer counts as free space, so the take lands in slot 1 instead of opening slot 3,
    // and the count stays at three.
    EXPECT_EQ(layers::merge(riff, constant(0.9f), 1.0f, 120.0, 4), 1);
    EXPECT_EQ(riff.layers, 3);
    EXPECT_FLOAT_EQ(valueAt(riff, 1), 0.9f);
    EXPECT_FALSE(riff.mutedOf(1));
    EXPECT_EQ(riff.playerOf(1), 4);
    EXPECT_NE(riff.layerOrder[1], orderOfMuted); // the new take is a new layer
    EXPECT_FLOAT_EQ(valueAt(riff, 0), 0.1f);
    EXPECT_FLOAT_EQ(valueAt(riff, 2), 0.3f);
}

TEST(RiffLayerOps, MergeGrowsTheRiffToItsLongestLayerAndRefusesANinth)
{
    Riff riff;
    layers::merge(riff, constant(0.1f), 2.0f, 120.0, 1);
    EXPECT_FLOAT_EQ(riff.bars, 2.0f); // the first layer sets the length, whatever the default was
    // A shorter layer must not shrink the riff: one bar joins two, and the length stays two.
    layers::merge(riff, constant(0.1f), 1.0f, 120.0, 1);
    EXPECT_FLOAT_EQ(riff.bars, 2.0f);

    auto full = riffOf({.1f, .2f, .3f, .4f, .5f, .6f, .7f, .8f});
    // All eight slots are taken by audible layers, so merge returns -1 and leaves their audio
    // alone. The riff's length still goes from one bar to four.
    EXPECT_EQ(layers::merge(full, constant(0.9f), 4.0f, 120.0, 1), -1);
    EXPECT_EQ(full.numSlots(), 8);
    EXPECT_FLOAT_EQ(full.bars, 4.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(valueAt(full, i), 0.1f * float(i + 1));
}

TEST(RiffLayerOps, BounceClassFollowsTheKindsOfItsContributors)
{
    using C = InstrumentCategory;
    struct Case
    {
        std::vector<uint8_t> categories;
        C category;
        ClassificationOrigin origin;
    };
    // Different kinds give Other with a Mixed origin. Kick and Drums count as one kind and give
    // Drums, None is ignored beside a real category, and an empty list gives None.
    const Case cases[] = {
        {{uint8_t(C::Drums), uint8_t(C::Bass)}, C::Other, ClassificationOrigin::Mixed},
        {{uint8_t(C::Kick), uint8_t(C::Drums)}, C::Drums, ClassificationOrigin::Inherited},
        {{uint8_t(C::Bass), uint8_t(C::None)}, C::Bass, ClassificationOrigin::Inherited},
        {{uint8_t(C::Other)}, C::Other, ClassificationOrigin::Inherited},
        {{}, C::None, ClassificationOrigin::Inherited},
    };
    for (const auto& c : cases)
    {
        const auto kind = layers::classifyBounce(c.categories);
        EXPECT_EQ(kind.category, c.category);
        EXPECT_EQ(kind.origin, c.origin);
    }
}

TEST(RiffLayerOps, CommitFxKeepsTheUnselectedLayersAndAppendsTheBounce)
{
    auto riff = riffOf({.1f, .2f, .3f, .4f}, {InstrumentCategory::None, InstrumentCategory::Drums,
                                              InstrumentCategory::Bass, InstrumentCategory::Other});
    const auto orderOf3 = riff.layerOrder[3];
    // The mask 0b0110 takes out slots 1 and 2. Slots 0 and 3 close up to 0 and 1, and the bounce
    // follows in slot 2. It replaces Drums and Bass, hence Other and Mixed below.
    layers::commitFX(riff, constant(0.5f), 0b0110, 120.0, 1.0f, 2);

    // ASSERT rather than EXPECT: the checks that follow index slots up to 2 and must not run on a
    // shorter riff.
    ASSERT_EQ(riff.numSlots(), 3);
    EXPECT_FLOAT_EQ(valueAt(riff, 0), 0.1f);
    EXPECT_FLOAT_EQ(valueAt(riff, 1), 0.4f);
    EXPECT_EQ(riff.layerOrder[1], orderOf3); // a moved layer keeps its number
    EXPECT_FLOAT_EQ(valueAt(riff, 2), 0.5f);
    EXPECT_EQ(riff.categoryOf(2), InstrumentCategory::Other);
    EXPECT_EQ(riff.originOf(2), ClassificationOrigin::Mixed);
    EXPECT_EQ(riff.playerOf(2), 2);
    EXPECT_EQ(riff.layers, 3);
}

TEST(RiffLayerOps, SumFoldsTheUnprotectedLayersAndNeverALockedOne)
{
    using C = InstrumentCategory;
    auto riff = riffOf({.1f, .1f, .1f, .1f, .1f, .1f, .1f, .1f},
                       {C::Drums, C::Other, C::Drums, C::Other, C::None, C::Other, C::Other, C::Other});
    // Slots 0 and 2 are protected by their Drums category, slot 1 only by this lock. That leaves
    // slots 3 to 7 to fold.
    riff.layerLocked[1] = true;

    const int target = layers::sumToSingleLayer(riff, 3);
    EXPECT_EQ(target, 3); // the lowest of the five free layers
    // Five layers of 0.1 add up to 0.5. The tolerance covers the rounding of repeated float
    // addition.
    EXPECT_NEAR(valueAt(riff, 3), 0.5f, 1e-6f);
    EXPECT_EQ(riff.categoryOf(3), C::Other);
    for (int slot : {4, 5, 6, 7})
        EXPECT_TRUE(riff.isSlotFree(slot)) << slot;
    for (int slot : {0, 1, 2})
        EXPECT_FLOAT_EQ(valueAt(riff, slot), 0.1f) << slot;
    // Three protected layers plus the sum.
    EXPECT_EQ(riff.layers, 4);

    // Every layer of a rhythm kind: all of them fold, except the locked ones.
    auto rhythm = riffOf({.1f, .1f, .1f}, {C::Drums, C::Bass, C::Kick});
    rhythm.layerLocked[0] = true;
    // With slot 0 locked, Bass and Kick fold into slot 1, the lower of the two, and slot 2 is
    // freed.
    EXPECT_EQ(layers::sumToSingleLayer(rhythm, 1), 1);
    EXPECT_FLOAT_EQ(valueAt(rhythm, 0), 0.1f);
    EXPECT_TRUE(rhythm.isSlotFree(2));

    // Nothing unlocked: nothing folds and no slot is freed.
    auto locked = riffOf({.1f, .1f});
    locked.layerLocked = {true, true};
    EXPECT_EQ(layers::sumToSingleLayer(locked, 1), -1);
    EXPECT_EQ(locked.layers, 2);
}

TEST(RiffLayerOps, ConsolidateSelectedPutsOneLockedCompositeFirst)
{
    // All three layers have four samples per bar, so their lengths of 8, 4 and 16 samples match 2,
    // 1 and 4 bars.
    Riff riff;
    layers::merge(riff, constant(0.2f, 8), 2.0f, 120.0, 1); // two bars
    layers::merge(riff, constant(0.7f, 4), 1.0f, 120.0, 1);
    layers::merge(riff, constant(0.3f, 16), 4.0f, 120.0, 1); // four bars
    riff.layerInstrumentCategories = {uint8_t(InstrumentCategory::Bass), 0,
                                      uint8_t(InstrumentCategory::Bass)};

    // Selects slots 0 and 2, both Bass, so the composite stays Bass. The unselected 0.7 layer
    // comes after it.
    layers::consolidateSelected(riff, 0b101, 5);
    ASSERT_EQ(riff.numSlots(), 2);
    EXPECT_TRUE(riff.lockedOf(0));
    EXPECT_EQ(riff.categoryOf(0), InstrumentCategory::Bass);
    EXPECT_EQ(riff.playerOf(0), 5);
    const auto& composite = riff.layerBuffers[0];
    ASSERT_EQ(composite.getNumSamples(), 16); // the longer layer's length; the shorter one plays twice
    // 0.2 + 0.3 = 0.5 must hold to the last sample. If the 8-sample layer were not repeated, the
    // second half would read 0.3.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(composite.getSample(1, i), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(valueAt(riff, 1), 0.7f);
}

TEST(RiffLayerOps, CompositeHonoursGainsMutesMonoLayersAndItsPeakLimit)
{
    auto riff = riffOf({0.6f, 0.9f, 0.4f});
    riff.layerBuffers[2] = constant(0.4f, 16, 1); // mono feeds both sides
    riff.layerMuted[1] = true;
    // Gain and fader multiply: 0.6 * 0.5 * 2.0 = 0.6. Applying only one of them would give 0.3 or
    // 1.2 and change the sums below.
    riff.gains[0] = 0.5f;
    riff.layerFaderLevels[0] = 2.0f;
    juce::AudioBuffer<float> out;

    layers::getSelectedLayerComposite(riff, out, 0b111); // 0.6 + 0.4: the muted layer is left out
    ASSERT_EQ(out.getNumChannels(), 2);
    // Reads the right channel, which gets its 0.4 from the mono layer.
    EXPECT_NEAR(out.getSample(1, 3), 1.0f, 1e-5f); // a peak of exactly 1 is not scaled

    riff.layerMuted[1] = false; // 0.6 + 0.9 + 0.4 = 1.9, scaled to a peak of 0.99
    layers::getSelectedLayerComposite(riff, out, 0b111);
    EXPECT_NEAR(out.getMagnitude(0, 0, out.getNumSamples()), 0.99f, 1e-5f);

    // An empty selection also clears what the previous call left in the buffer.
    layers::getSelectedLayerComposite(riff, out, 0);
    EXPECT_EQ(out.getNumChannels(), 0);
    // Bit 3 points past the three layers and contributes nothing.
    EXPECT_EQ(layers::contributorCategories(riff, 0b1000).size(), 0u);
}

TEST(RiffLayerOps, ACompositeBringsEveryLayerToOneTempoFirst)
{
    Riff riff;
    riff.bpm = 120.0;
    layers::merge(riff, constant(0.25f, 32), 1.0f, 60.0, 1); // one bar at half the tempo: twice as long
    layers::merge(riff, constant(0.25f, 16), 1.0f, 120.0, 1);
    juce::AudioBuffer<float> out;
    // The 60 bpm layer shrinks from 32 to 16 samples at 120 bpm, so both layers cover the same bar
    // and add up to 0.5.
    layers::getSelectedLayerComposite(riff, out, 0b11);
    ASSERT_EQ(out.getNumSamples(), 16);
    EXPECT_NEAR(out.getSample(0, 7), 0.5f, 1e-5f);
}
