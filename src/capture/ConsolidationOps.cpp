/*
 * Finds the layers of a riff that belong to one instrument category and folds them into a single
 * composite layer. Both folds take the same path: measure the musical length, work out the level
 * of each layer, render the mix at those levels, then write it to one slot and empty the others.
 * Until the mix is known to hold samples, the riff is altered only temporarily, inside mixAt. The
 * slots are edited as a local list between takeSlots and putSlots, and finish then refreshes the
 * layer count and the peaks.
 */
#include "capture/ConsolidationOps.h"

#include "core/RiffLayerOps.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quelto::consolidation
{
namespace
{
using riff_layers::LayerSlot;

constexpr float storedPeak = 0.99f; // the loudest sample a composite is stored with, as bounces are

bool holds(const Riff& riff, int slot)
{
    return !riff.isSlotFree(slot);
}

// Empties a slot and sets its flags and levels to neutral. Its order, bars and bpm are left as
// they were.
void fold(LayerSlot& slot)
{
    slot.audio = {};
    slot.layerId = {};
    slot.gain = slot.faderLevel = 1.0f;
    slot.muted = slot.ducked = slot.reversed = slot.volumeTouched = slot.locked = false;
    slot.category = slot.origin = slot.role = 0;
}

// The slot in `keep` survives even when it is listed. Indexes out of range are skipped, and a
// repeated one does no harm because folding twice gives the same result.
void foldOthers(std::vector<LayerSlot>& layers, const std::vector<int>& slots, int keep)
{
    for (const int s : slots)
        if (s != keep && s >= 0 && s < static_cast<int>(layers.size()))
            fold(layers[(size_t)s]);
}

// The level at which each listed slot is heard, as gain times fader; slots not listed stay out.
using Levels = std::array<std::optional<float>, 8>;

// The live faders are indexed without a check, so the slot must be 0 to 7 when they are passed.
float faderOf(const Riff& riff, int slot, const HeardFaders* heard)
{
    return heard != nullptr ? (*heard)[(size_t)slot] : riff.faderLevelOf(slot);
}

// Each listed slot at the level it is heard at: its live fader while the riff plays, else its stored one.
Levels levelsOf(const Riff& riff, const std::vector<int>& slots, const HeardFaders* heard)
{
    // An unset entry keeps a slot out of the mix, whereas a level of 0 still takes part. A gain of
    // 0.5 under a fader of 0.8 gives 0.4. A slot listed twice is assigned twice, not added, so it
    // is not heard louder.
    Levels levels;
    for (const int s : slots)
        if (s >= 0 && s < 8)
            levels[(size_t)s] = riff.gainOf(s) * faderOf(riff, s, heard);
    return levels;
}

// The mix of the listed slots at their levels, unmuted, at the composite's tempo. The riff's own values come
// back as they were.
juce::AudioBuffer<float> mixAt(Riff& riff, const Levels& weights, double bpm)
{
    // The riff itself is altered for the time of the render: listed slots get their level and lose
    // their mute, then the saved values return. The riff must not be read elsewhere meanwhile.
    auto layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    const auto stored = layers.size();
    std::vector<LayerSlot> kept(stored);
    uint8_t mask = 0;
    for (size_t s = 0; s < std::min<size_t>(stored, weights.size()); ++s)
    {
        if (!weights[s])
            continue;
        // One bit per slot, so slots 0 and 2 give a mask of 5. Eight bits are enough because the
        // loop stops at the size of Levels.
        mask |= uint8_t(1u << s);
        kept[s].gain = layers[s].gain;
        kept[s].faderLevel = layers[s].faderLevel;
        kept[s].muted = layers[s].muted;
        // The level already contains the gain. Leaving the gain in place would count it twice.
        layers[s].gain = 1.0f;
        layers[s].faderLevel = *weights[s];
        layers[s].muted = false;
    }
    // The altered slots have to be back in the riff before the render, which reads them from
    // there.
    riff_layers::putSlots(riff, std::move(layers));

    juce::AudioBuffer<float> mix;
    riff_layers::getSelectedLayerComposite(riff, mix, mask, bpm);

    // Only the three fields changed above are restored, and only for listed slots, since nothing
    // else was altered.
    layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    for (size_t s = 0; s < std::min<size_t>(stored, weights.size()); ++s)
        if (weights[s])
        {
            layers[s].gain = kept[s].gain;
            layers[s].faderLevel = kept[s].faderLevel;
            layers[s].muted = kept[s].muted;
        }
    riff_layers::putSlots(riff, std::move(layers));
    return mix;
}

// For a fader above 0, the audio is the mix divided by that fader, so the two multiplied give the
// mix again.
struct Composite
{
    juce::AudioBuffer<float> audio;
    float fader = 1.0f;
};

// A composite sounds as its layers did: the mix at their levels is stored under the fader it keeps, which is
// `atLeast` (the fader already in its slot) unless the mix needs more to keep within a stored sample's peak.
// The fader is raised to unity at most; a mix louder than that is limited, as every bounce is.
Composite compositeOf(Riff& riff, const Levels& levels, double bpm, float atLeast)
{
    Composite composite{mixAt(riff, levels, bpm), atLeast};
    float peak = 0.0f;
    for (int c = 0; c < composite.audio.getNumChannels(); ++c)
        peak = std::max(peak, composite.audio.getMagnitude(c, 0, composite.audio.getNumSamples()));
    // With a peak of 0.495 and atLeast 0.25, the fader becomes 0.5 and the audio is doubled to a
    // peak of 0.99. With atLeast 0.8 the fader stays at 0.8. A peak of 1.98 asks for 2 and gets 1.
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, so a fader already at 1.2 stays there.
    composite.fader = std::clamp(peak / storedPeak, atLeast, std::max(atLeast, 1.0f));
    // The fader is 0 when the slot's fader was down and the mix is silent; dividing by it would
    // give infinity.
    if (composite.fader > 0.0f)
        composite.audio.applyGain(1.0f / composite.fader);
    return composite;
}

// The slots go back first, because the count and the peaks are computed from the riff.
void finish(Riff& riff, std::vector<LayerSlot>&& layers)
{
    riff_layers::putSlots(riff, std::move(layers));
    riff.layers = riff_layers::countLayers(riff);
    riff.computePeaks();
}
} // namespace

int slotOfOrder(const Riff& riff, int order)
{
    for (int i = 0; i < riff.numSlots(); ++i)
        if (holds(riff, i) && (size_t)i < riff.layerOrder.size() && riff.layerOrder[(size_t)i] == order)
            return i;
    return -1;
}

bool fileClassification(Riff& riff, int order, InstrumentCategory category)
{
    const int slot = slotOfOrder(riff, order);
    if (slot < 0)
        return false;
    // The lists may be shorter than the slot count. Filing on slot 5 with three entries grows a
    // list to six, and slots 3 and 4 read 0.
    if (riff.layerInstrumentCategories.size() <= (size_t)slot)
        riff.layerInstrumentCategories.resize((size_t)slot + 1, 0);
    if (riff.layerClassificationOrigins.size() <= (size_t)slot)
        riff.layerClassificationOrigins.resize((size_t)slot + 1, 0);
    riff.layerInstrumentCategories[(size_t)slot] = uint8_t(category);
    riff.layerClassificationOrigins[(size_t)slot] = uint8_t(ClassificationOrigin::Classifier);
    return true;
}

CategoryCount countCategory(const Riff& riff, InstrumentCategory category)
{
    CategoryCount count;
    const auto role = compositeRoleFor(category);
    for (int i = 0; i < riff.numSlots(); ++i)
    {
        if (!holds(riff, i))
            continue;
        // Without the check for None, a category that has no composite role would count each
        // ordinary layer as a composite. A matching composite is counted even when muted, and is
        // not listed as a new layer too.
        if (riff.compositeRoleOf(i) == role && role != CompositeRole::None)
            ++count.composites;
        else if (riff.categoryOf(i) == category && !riff.mutedOf(i) && (size_t)i < riff.layerOrder.size())
            count.newLayerOrders.push_back(riff.layerOrder[(size_t)i]);
    }
    return count;
}

// The result follows the sequence of `orders`, not that of the slots, which matters because
// initialBounceInto writes to the first entry.
std::vector<int> resolveSlots(const Riff& riff, const std::vector<int>& orders, InstrumentCategory category)
{
    std::vector<int> slots;
    for (const int order : orders)
    {
        for (int i = 0; i < riff.numSlots(); ++i)
        {
            if (!holds(riff, i))
                continue;
            // Later slots have no order entry either, so the search for this order can end.
            if ((size_t)i >= riff.layerOrder.size())
                break;
            if (riff.layerOrder[(size_t)i] != order)
                continue;
            if (riff.categoryOf(i) == category && !riff.mutedOf(i))
                slots.push_back(i);
            // The first slot with this order ends the search even if it was rejected for its
            // category or mute, so an order yields one slot at most.
            break;
        }
    }
    return slots;
}

int compositeSlot(const Riff& riff, InstrumentCategory category)
{
    const auto role = compositeRoleFor(category);
    // Ordinary layers have no role, so searching for None would return one of them as a composite.
    if (role == CompositeRole::None)
        return -1;
    for (int i = 0; i < riff.numSlots(); ++i)
        if (riff.compositeRoleOf(i) == role && holds(riff, i))
            return i;
    return -1;
}

MusicalLength compositeMusicalLength(const Riff& riff, const std::vector<int>& slots)
{
    float maxBars = 0.0f;
    double samplesPerBar = 0.0;
    int longest = 0;
    double bpm = 0.0;
    for (const int s : slots)
    {
        if (s < 0 || s >= riff.numSlots() || !holds(riff, s))
            continue;
        const int samples = riff.layerBuffers[(size_t)s].getNumSamples();
        if ((size_t)s < riff.layerBars.size() && riff.layerBars[(size_t)s] > 0.0f)
        {
            const float bars = riff.layerBars[(size_t)s];
            maxBars = std::max(maxBars, bars);
            const double perBar = double(samples) / double(bars);
            // The smallest number of samples per bar is kept, which gives the highest bar count
            // for the longest loop below.
            samplesPerBar = samplesPerBar > 0.0 ? std::min(samplesPerBar, perBar) : perBar;
        }
        // On equal lengths the layer listed first supplies the tempo.
        if (samples > longest)
        {
            longest = samples;
            bpm = riff.bpmOf(s);
        }
    }
    float bars = maxBars;
    // A loop without a bar count can be the longest. With 2 bars in 96000 samples beside an
    // uncounted loop of 192000, a bar is 48000 samples and the result is 4 bars, not 2.
    if (samplesPerBar > 0.0 && longest > 0)
        bars = std::max(maxBars, static_cast<float>(double(longest) / samplesPerBar));
    // When no listed slot supplies a value, the riff's own bars or tempo stand in.
    return {bars > 0.0f ? bars : riff.bars, bpm > 0.0 ? bpm : riff.bpm};
}

bool initialBounceInto(Riff& riff, InstrumentCategory category, const std::vector<int>& slots,
                       const HeardFaders* heard)
{
    if (slots.empty())
        return false;
    const int target = slots.front();
    if (target < 0 || target >= riff.numSlots())
        return false;
    const auto length = compositeMusicalLength(riff, slots);
    // The length comes first because the mix is rendered at its tempo. For a playing riff the
    // target's live fader is the lower limit, so the fader the player sees does not drop.
    auto composite = compositeOf(riff, levelsOf(riff, slots, heard), length.bpm,
                                 heard != nullptr ? faderOf(riff, target, heard) : 1.0f);
    if (composite.audio.getNumSamples() == 0)
        return false;

    auto layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    auto& slot = layers[(size_t)target];
    slot.audio = std::move(composite.audio);
    slot.layerId = {};
    slot.gain = 1.0f;
    slot.faderLevel = composite.fader;
    slot.muted = slot.ducked = slot.reversed = false;
    slot.volumeTouched = slot.locked = true;
    slot.bars = length.bars;
    slot.bpm = length.bpm;
    slot.category = uint8_t(category);
    slot.role = uint8_t(compositeRoleFor(category));
    slot.origin = uint8_t(ClassificationOrigin::Inherited);
    // The bounce gets a fresh order number, whereas mixIntoComposite leaves the composite's number
    // as it is.
    slot.order = riff.takeLayerOrder();
    foldOthers(layers, slots, target);
    finish(riff, std::move(layers));
    return true;
}

bool mixIntoComposite(Riff& riff, InstrumentCategory category, int composite, const std::vector<int>& slots,
                      const HeardFaders* heard)
{
    juce::ignoreUnused(category);
    if (composite < 0 || composite >= riff.numSlots())
        return false;
    // The composite joins the list so that its present audio is part of the new mix; it would be
    // lost when the slot is overwritten below.
    auto withComposite = slots;
    withComposite.push_back(composite);
    const auto length = compositeMusicalLength(riff, withComposite);
    // The existing composite enters unmuted and keeps its own fader, mute, pump, reverse and lock.
    auto mix =
        compositeOf(riff, levelsOf(riff, withComposite, heard), length.bpm, faderOf(riff, composite, heard));
    if (mix.audio.getNumSamples() == 0)
        return false;

    auto layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    auto& target = layers[(size_t)composite];
    target.audio = std::move(mix.audio);
    target.layerId = {};
    target.faderLevel = mix.fader;
    target.bars = length.bars;
    target.bpm = length.bpm;
    target.origin = uint8_t(ClassificationOrigin::Inherited);
    // Folding happens after the mix was rendered, since it discards the source audio.
    foldOthers(layers, slots, composite);
    finish(riff, std::move(layers));
    return true;
}
} // namespace quelto::consolidation
