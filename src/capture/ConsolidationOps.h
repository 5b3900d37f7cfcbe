#pragma once

#include "core/Riff.h"

#include <array>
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

// The live faders, one per slot, of a riff that is folded while it plays. A fold keeps what the band hears:
// the layers are mixed at the levels they are heard at (these faders, or for a riff that does not play the
// faders it stores), and the mix is stored under the fader the composite keeps, so that under that fader it
// sounds as they did.
using HeardFaders = std::array<float, 8>;

// The first composite of a category, bounced into the first listed slot; the others are emptied. The
// composite is locked and touched; its fader is the one heard in its slot (1 for a riff that does not play),
// raised where the mix would not fit a stored sample otherwise. False (and the riff unchanged) when the mix
// holds no sample.
bool initialBounceInto(Riff& riff, InstrumentCategory category, const std::vector<int>& slots,
                       const HeardFaders* heard = nullptr);

// Mixes the listed layers into the existing composite, which keeps its fader (raised only as the initial
// bounce's is), flags and lock. False (and the riff unchanged) when the mix holds no sample.
bool mixIntoComposite(Riff& riff, InstrumentCategory category, int composite, const std::vector<int>& slots,
                      const HeardFaders* heard = nullptr);
} // namespace quelto::consolidation
