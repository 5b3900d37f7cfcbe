#pragma once

#include "core/Riff.h"

#include <vector>

// The riff-side steps of instrument consolidation: filing a classification, counting the layers of a
// category, and folding them into one composite layer. Pure on the riff; the controller holds the
// history's lock while they run and saves the result.
namespace quelto::consolidation
{
// The first slot holding samples whose layer number is `order`, or -1.
int slotOfOrder(const Riff& riff, int order);

// Files a classifier result on the layer numbered `order`; false when no such layer holds audio.
bool fileClassification(Riff& riff, int order, InstrumentCategory category);

struct CategoryCount
{
    int composites = 0;
    std::vector<int> newLayerOrders; // unmuted layers of the category, in slot order
};
CategoryCount countCategory(const Riff& riff, InstrumentCategory category);

// The slots of the waiting layer orders that still hold an unmuted layer of the category.
std::vector<int> resolveSlots(const Riff& riff, const std::vector<int>& orders, InstrumentCategory category);

// The lowest slot holding a composite of the category's role, or -1.
int compositeSlot(const Riff& riff, InstrumentCategory category);

struct MusicalLength
{
    float bars = 1.0f;
    double bpm = 120.0;
};
// The length of a composite made of those slots: the longest loop, in bars, at the tempo of the longest
// layer.
MusicalLength compositeMusicalLength(const Riff& riff, const std::vector<int>& slots);

// The first composite of a category, bounced into the first listed slot; the others are emptied. False
// (and the riff unchanged) when the mix holds no sample.
bool initialBounceInto(Riff& riff, InstrumentCategory category, const std::vector<int>& slots);

// Mixes the listed layers into the existing composite, which keeps its fader, flags and lock. False (and
// the riff unchanged) when the mix holds no sample.
bool mixIntoComposite(Riff& riff, InstrumentCategory category, int composite, const std::vector<int>& slots);
} // namespace quelto::consolidation
