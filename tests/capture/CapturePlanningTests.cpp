/*
 * Checks the decisions taken when a capture becomes a riff: the mix gain, which layers are heard,
 * what each slot keeps, and where the rhythm section's layers belong. Planning calls return their
 * result for the test to inspect, and applyHomingPermutation then carries a computed order out on
 * the riff. Riffs are built by hand with a different sample value per layer, so a moved layer can
 * be recognised.
 */
#include "capture/CapturePlanning.h"
#include "capture/HomingArrangement.h"
#include "core/RiffLayerOps.h"
#include "LayerAudio.h"

#include <gtest/gtest.h>

using namespace quelto;
using C = InstrumentCategory;

namespace
{
// One layer per category, None marking an empty slot; each layer's sample value is its slot + 1.
Riff riffWith(std::vector<C> categories, std::vector<uint8_t> roles = {})
{
    Riff riff;
    for (size_t i = 0; i < categories.size(); ++i)
    {
        riff.layerBuffers.push_back(categories[i] == C::None ? juce::AudioBuffer<float>(2, 0)
                                                             : constant(float(i + 1), 8));
        riff.layerInstrumentCategories.push_back(uint8_t(categories[i]));
        // Order numbers start at 10, so they cannot be confused with slot indices when a test
        // checks which layer moved.
        riff.layerOrder.push_back(int(i) + 10);
    }
    riff.layerCompositeRoles = roles;
    return riff;
}
} // namespace

TEST(CapturePlanning, MixGainLowersOnlyLoudMixes)
{
    // The target is about 0.2512 RMS (-12 dBFS): 0.2512 / 0.5 gives 0.5024. A mix at 0.1 is
    // already below it and is not raised.
    EXPECT_NEAR(mixGainForRms(0.5), 0.50237728f, 1e-6f);
    EXPECT_EQ(mixGainForRms(0.1), 1.0f);

    Riff riff;
    riff.layerBuffers = {constant(0.25f, 4), constant(0.25f, 2), constant(1.0f, 4)};
    // The muted layer at 1.0 is skipped. The other two add to 0.5 throughout only if the
    // two-sample layer repeats; otherwise the second half would be 0.25.
    EXPECT_NEAR(measureMixRms(riff, {false, false, true}), 0.5, 1e-9); // the short layer loops
    EXPECT_EQ(measureMixRms(Riff{}, {}), 0.0);
}

TEST(CapturePlanning, MutePlanHearsNewAndBouncedLayers)
{
    Riff riff;
    riff.layerBuffers = {constant(0.1f, 8), constant(0.1f, 8), constant(0.1f, 8)};
    CaptureMixerState mixer;
    mixer.muted = {true, true, false, true};

    // Slot 1 counts as new and so is heard despite its mute; 9 lies beyond the mixer's slots and
    // must be tolerated.
    auto plan = planCaptureMutes(riff, mixer, false, {1, 9});
    EXPECT_TRUE(plan.muted[0]);
    EXPECT_FALSE(plan.muted[1]); // new audio is always heard
    EXPECT_FALSE(plan.muted[3]); // an empty slot has nothing to mute
    EXPECT_EQ(plan.volumes[0], 0.0f);

    // With the bounce flag set, slot 0 is heard although its mixer mute is still on.
    plan = planCaptureMutes(riff, mixer, true, {});
    EXPECT_FALSE(plan.muted[0]);
    EXPECT_EQ(plan.volumes[2], 1.0f);
    EXPECT_EQ(plan.volumes[3], 0.0f);
}

TEST(CapturePlanning, SlotDecisionsKeepWhatTheCaptureLeftAlone)
{
    Riff riff = riffWith({C::Drums, C::Bass, C::Other, C::Other, C::Other});
    // Adds a sixth, empty buffer while the riff's other lists still have five entries.
    riff.layerBuffers.resize(6);
    CapturePlanInput input;
    input.layerCategories = {1, 2, 3, 3, 3, 0};
    input.layerOrigins = {1, 1, 1, 1, 1, 0};
    input.layerRoles = {1, 0, 0, 0, 0, 0};
    input.newSlots = {4};
    input.gain = 0.7f;
    input.mixer.locked = {true, true, true, true, true, true, true, true};
    input.mixer.volumeTouched = {true, false, false, false, true};
    input.mixer.volumes = {0.3f, 1, 1, 1, 0.2f};
    input.plannedMutes = {false, false, true};
    // Slot 4 is listed as 3 in layerCategories, so the 4 expected below can only come from this
    // explicit entry.
    input.explicitCategories = {0, 0, 0, 0, 4, 0, 0, 0};
    input.explicitOrigins = {0, 0, 0, 0, 4, 0, 0, 0};

    const auto d = planCaptureSlots(riff, input);
    // Kept layers keep lock, class and a fader the user moved; untouched faders take the mix gain.
    EXPECT_TRUE(d[0].locked);
    EXPECT_EQ(d[0].role, 1);
    EXPECT_TRUE(d[0].volumeTouched);
    EXPECT_EQ(d[0].faderLevel, 0.3f);
    EXPECT_EQ(d[1].faderLevel, 0.7f);
    // A muted layer stays muted at fader 0 and loses its lock.
    EXPECT_TRUE(d[2].muted);
    EXPECT_FALSE(d[2].locked);
    EXPECT_EQ(d[2].faderLevel, 0.0f);
    // New audio: never locked, a fresh fader, an explicit class when one is known.
    EXPECT_FALSE(d[4].locked);
    EXPECT_FALSE(d[4].volumeTouched);
    EXPECT_EQ(d[4].faderLevel, 0.7f);
    EXPECT_EQ(d[4].category, 4);
    EXPECT_EQ(d[4].origin, 4);
    // Empty slots are neutral.
    EXPECT_EQ(d[5].faderLevel, 1.0f);
    EXPECT_EQ(d[5].category, 0);

    // In a bounce the kept layer loses its lock and composite role but not its category, and the
    // summed slot plays at fader 1 instead of the 0.7 mix gain.
    input.fxBounce = true;
    input.summed = true;
    input.summedSlot = 1;
    const auto bounced = planCaptureSlots(riff, input);
    EXPECT_FALSE(bounced[0].locked);
    EXPECT_EQ(bounced[0].category, 1);
    EXPECT_EQ(bounced[0].role, 0);
    EXPECT_FALSE(bounced[1].volumeTouched);
    EXPECT_EQ(bounced[1].faderLevel, 1.0f);
}

TEST(HomingArrangement, PermutationsForTheRhythmSection)
{
    const int d = uint8_t(CompositeRole::Drums);
    struct Case
    {
        std::vector<C> categories;
        std::vector<uint8_t> roles;
        // Entry i is the new slot of whatever is in slot i. Kick belongs in 0, drums in 1, bass in
        // 2, and other layers move to 3 or above where there is room. In the first case drums go
        // from 0 to 1 and the other layer from 1 to 3, while empty slots 2 and 3 fill 0 and 2.
        HomingPermutation expected;
    };
    // A full riff swaps its drums directly with slot 1 and leaves the layer in slot 0 alone. Where
    // two drum layers compete, the composite takes the home slot and the plain one goes to 5. The
    // last case is already in place and stays as it is.
    const Case cases[] = {
        {{C::Drums, C::Other}, {}, {1, 3, 0, 2, 4, 5, 6, 7}},
        {{C::Other, C::Bass, C::Drums}, {}, {3, 2, 1, 0, 4, 5, 6, 7}},
        {{C::Drums, C::None, C::None, C::Kick}, {uint8_t(d)}, {1, 2, 3, 0, 4, 5, 6, 7}},
        {{C::Other, C::Other, C::Other, C::Other, C::Other, C::Other, C::Other, C::Drums},
         {},
         {0, 7, 2, 3, 4, 5, 6, 1}},
        {{C::None, C::Drums, C::None, C::None, C::None, C::Drums},
         {0, 0, 0, 0, 0, uint8_t(d)},
         {0, 5, 2, 3, 4, 1, 6, 7}},
        {{C::Kick, C::Drums, C::Bass, C::Other, C::Drums}, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases)
    {
        const auto permutation =
            computeHomingPermutation(homingSnapshotFromRiff(riffWith(c.categories, c.roles)));
        EXPECT_EQ(permutation, c.expected);
    }
}

TEST(HomingArrangement, ApplyMovesEveryListWithItsLayer)
{
    Riff riff = riffWith({C::Drums, C::Other});
    // Only one fader level for two layers: the move has to cope with lists shorter than the slot
    // count.
    riff.layerFaderLevels = {0.5f};
    riff.bars = 2.0f;
    ASSERT_TRUE(applyHomingPermutation(riff, computeHomingPermutation(homingSnapshotFromRiff(riff))));

    ASSERT_EQ(riff.numSlots(), 4);
    EXPECT_TRUE(riff.isSlotFree(0));
    EXPECT_EQ(riff.layerBuffers[1].getSample(0, 0), 1.0f);
    EXPECT_EQ(riff.layerFaderLevels[1], 0.5f);
    EXPECT_EQ(riff.layerOrder[1], 10);
    EXPECT_TRUE(riff.isSlotFree(2));
    EXPECT_EQ(riff.layerBuffers[3].getSample(0, 0), 2.0f);
    EXPECT_EQ(riff.layerOrder[3], 11);
    EXPECT_EQ(riff.layerBars.size(), 4u);
    // layerBars was never filled, so the value comes from riff.bars.
    EXPECT_EQ(riff.layerBars[0], 2.0f);
    EXPECT_EQ(riff.waveformPeaks.size(), 4u);

    Riff homed = riffWith({C::Kick, C::Drums});
    // False reports that nothing had to move.
    EXPECT_FALSE(applyHomingPermutation(homed, computeHomingPermutation(homingSnapshotFromRiff(homed))));
}
