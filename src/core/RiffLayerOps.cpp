/*
 * Edits a riff's layers by turning its parallel lists into whole `LayerSlot` values, rearranging
 * those, and writing them back. Each editing operation runs `takeSlots`, changes the vector, then
 * `putSlots`; in between, the riff has no buffers, so whatever depends on its audio must be worked
 * out first. That is why contributor categories and composites are computed before the slots are
 * taken. The mixer brings the selected layers to one tempo, repeats the shorter ones to the
 * longest length and limits the peak. Layer numbers come from the riff's own counter, so a new
 * layer can be told from those it replaces.
 */
#include "core/RiffLayerOps.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace quelto::riff_layers
{
namespace
{
// Limit and target differ so that a mix peaking at exactly 1 is left alone, while one peaking at
// 1.2 is scaled by 0.99 / 1.2 = 0.825.
constexpr float compositePeakLimit = 1.0f;
constexpr float compositePeakTarget = 0.99f;

bool masks(uint8_t layerMask, int slot) noexcept
{
    // The range test comes before the shift, since a negative shift count is undefined. Slots from
    // 8 up have no bit and are never selected.
    return slot >= 0 && slot < 8 && (layerMask & (1u << slot)) != 0;
}

// Each call uses up one layer number of the riff, so it is made only when the layer will be
// stored. Fields not set here keep the `LayerSlot` defaults: no category, unity gain, unmuted and
// unlocked.
LayerSlot newLayer(Riff& riff, const juce::AudioBuffer<float>& audio, float bars, double bpm, int playerId)
{
    LayerSlot slot;
    slot.audio = audio;
    slot.bars = bars;
    slot.bpm = bpm;
    slot.player = playerId;
    slot.order = riff.takeLayerOrder();
    return slot;
}

bool isRhythm(uint8_t category) noexcept
{
    const auto c = static_cast<InstrumentCategory>(category);
    return c == InstrumentCategory::Drums || c == InstrumentCategory::Bass || c == InstrumentCategory::Kick;
}
} // namespace

void LayerSlot::clearAudioAndMix()
{
    // An empty buffer is what makes the slot free, so `merge` can reuse it. Bars, tempo and player
    // also keep their values.
    audio = {};
    layerId = {};
    gain = 1.0f;
    faderLevel = 1.0f;
    muted = ducked = reversed = kickOrigin = volumeTouched = locked = false;
    kickMidi.clear();
}

LayerSlot slotValues(const Riff& riff, int i)
{
    LayerSlot slot;
    // A negative slot becomes a huge unsigned index and fails both size tests below. `audio` and
    // `order` are left at their defaults; `takeSlots` fills them in.
    const auto index = static_cast<size_t>(i);
    if (index < riff.layerIds.size())
        slot.layerId = riff.layerIds[index];
    if (index < riff.layerKickMidi.size())
        slot.kickMidi = riff.layerKickMidi[index];
    slot.gain = riff.gainOf(i);
    slot.bars = riff.barsOf(i);
    slot.bpm = riff.bpmOf(i);
    slot.player = riff.playerOf(i);
    slot.muted = riff.mutedOf(i);
    slot.ducked = riff.duckedOf(i);
    slot.reversed = riff.reversedOf(i);
    slot.kickOrigin = riff.kickOriginOf(i);
    slot.faderLevel = riff.faderLevelOf(i);
    slot.volumeTouched = riff.volumeTouchedOf(i);
    slot.locked = riff.lockedOf(i);
    slot.category = static_cast<uint8_t>(riff.categoryOf(i));
    slot.role = static_cast<uint8_t>(riff.compositeRoleOf(i));
    slot.origin = static_cast<uint8_t>(riff.originOf(i));
    return slot;
}

std::vector<LayerSlot> takeSlots(Riff& riff, MissingOrder missingOrder)
{
    std::vector<LayerSlot> slots;
    slots.reserve(riff.layerBuffers.size());
    for (int i = 0; i < riff.numSlots(); ++i)
    {
        auto slot = slotValues(riff, i);
        // Moving a buffer out leaves the number of slots unchanged, so the loop bound and the
        // remaining reads stay valid. The other lists keep their old contents until `putSlots`
        // rewrites them.
        slot.audio = std::move(riff.layerBuffers[(size_t)i]);
        if ((size_t)i < riff.layerOrder.size())
            slot.order = riff.layerOrder[(size_t)i];
        else
            slot.order = missingOrder == MissingOrder::fresh ? riff.takeLayerOrder() : 0;
        slots.push_back(std::move(slot));
    }
    riff.layerBuffers.clear();
    return slots;
}

void putSlots(Riff& riff, std::vector<LayerSlot>&& slots)
{
    // All lists are emptied and then refilled in a single loop, which is what gives them equal
    // length. A new per-layer list has to be added to the reset, to the loop and to `slotValues`,
    // or its values will be lost or misaligned when slots move.
    const auto n = slots.size();
    auto resetTo = [n](auto& list) {
        list.clear();
        list.reserve(n);
    };
    resetTo(riff.layerBuffers);
    resetTo(riff.layerIds);
    resetTo(riff.gains);
    resetTo(riff.layerBars);
    resetTo(riff.layerBpms);
    resetTo(riff.layerPlayerIds);
    resetTo(riff.layerMuted);
    resetTo(riff.layerDucked);
    resetTo(riff.layerReversed);
    resetTo(riff.layerKickOrigin);
    resetTo(riff.layerKickMidi);
    resetTo(riff.layerFaderLevels);
    resetTo(riff.layerVolumeTouched);
    resetTo(riff.layerLocked);
    resetTo(riff.layerInstrumentCategories);
    resetTo(riff.layerCompositeRoles);
    resetTo(riff.layerClassificationOrigins);
    resetTo(riff.layerOrder);
    for (auto& slot : slots)
    {
        riff.layerBuffers.push_back(std::move(slot.audio));
        riff.layerIds.push_back(slot.layerId);
        riff.gains.push_back(slot.gain);
        riff.layerBars.push_back(slot.bars);
        riff.layerBpms.push_back(slot.bpm);
        riff.layerPlayerIds.push_back(slot.player);
        riff.layerMuted.push_back(slot.muted);
        riff.layerDucked.push_back(slot.ducked);
        riff.layerReversed.push_back(slot.reversed);
        riff.layerKickOrigin.push_back(slot.kickOrigin);
        riff.layerKickMidi.push_back(std::move(slot.kickMidi));
        riff.layerFaderLevels.push_back(slot.faderLevel);
        riff.layerVolumeTouched.push_back(slot.volumeTouched);
        riff.layerLocked.push_back(slot.locked);
        riff.layerInstrumentCategories.push_back(slot.category);
        riff.layerCompositeRoles.push_back(slot.role);
        riff.layerClassificationOrigins.push_back(slot.origin);
        riff.layerOrder.push_back(slot.order);
    }
    // The parameter is a reference, so the caller's vector still has its moved-from elements until
    // this line empties it.
    slots.clear();
}

int countLayers(const Riff& riff) noexcept
{
    int count = 0;
    for (int i = 0; i < riff.numSlots(); ++i)
        count += riff.isSlotFree(i) ? 0 : 1;
    return count;
}

// Drums and kick count as one kind: {Drums, Kick} gives Drums, inherited, while {Drums, Bass}
// gives Other, mixed. Layers without a category do not count, so {Drums, None} is still Drums, and
// an empty list gives None, inherited.
BounceClass classifyBounce(const std::vector<uint8_t>& categories) noexcept
{
    bool drums = false, bass = false, other = false;
    for (const auto value : categories)
    {
        switch (static_cast<InstrumentCategory>(value))
        {
        case InstrumentCategory::Drums:
        case InstrumentCategory::Kick:
            drums = true;
            break;
        case InstrumentCategory::Bass:
            bass = true;
            break;
        case InstrumentCategory::Other:
            other = true;
            break;
        default:
            break;
        }
    }
    const int kinds = int(drums) + int(bass) + int(other);
    if (kinds >= 2)
        return {InstrumentCategory::Other, ClassificationOrigin::Mixed};
    const auto category = drums   ? InstrumentCategory::Drums
                          : bass  ? InstrumentCategory::Bass
                          : other ? InstrumentCategory::Other
                                  : InstrumentCategory::None;
    return {category, ClassificationOrigin::Inherited};
}

// Has to run before `takeSlots`, after which every slot would read as free and the list would come
// out empty.
std::vector<uint8_t> contributorCategories(const Riff& riff, uint8_t layerMask)
{
    std::vector<uint8_t> categories;
    for (int i = 0; i < std::min(riff.numSlots(), 8); ++i)
        if (masks(layerMask, i) && !riff.isSlotFree(i) && !riff.mutedOf(i))
            categories.push_back(static_cast<uint8_t>(riff.categoryOf(i)));
    return categories;
}

int merge(Riff& riff, const juce::AudioBuffer<float>& layer, float bars, double bpm, int playerId)
{
    // Tested before the slots are taken out, because `numSlots` is 0 afterwards. The first take
    // sets the riff's length; later ones can only extend it: 8 bars added to a 4-bar riff make it
    // 8, and 2 bars leave it at 4.
    if (riff.numSlots() == 0)
        riff.bars = bars;
    else
        riff.bars = std::max(riff.bars, bars);

    auto slots = takeSlots(riff, MissingOrder::fresh);
    // Clearing comes before the search so that a muted layer's slot is available. With slots 0 and
    // 1 held and 1 muted, the new take lands in slot 1.
    for (auto& slot : slots)
        if (slot.muted)
            slot.clearAudioAndMix();

    int target = -1;
    // Filling the first gap keeps every other layer in its slot. The assignment replaces the whole
    // entry, including the category and number of the layer that was there.
    const auto firstEmpty = std::find_if(slots.begin(), slots.end(), [](auto& s) { return !s.holdsAudio(); });
    if (firstEmpty != slots.end())
    {
        target = static_cast<int>(firstEmpty - slots.begin());
        *firstEmpty = newLayer(riff, layer, bars, bpm, playerId);
    }
    else if (slots.size() < (size_t)Riff::maxLayers)
    {
        target = static_cast<int>(slots.size());
        slots.push_back(newLayer(riff, layer, bars, bpm, playerId));
    }

    // Needed even when no slot was found, because the layers were moved out of the riff and would
    // otherwise be lost.
    putSlots(riff, std::move(slots));
    if (target < 0)
        return -1;
    riff.layers = countLayers(riff);
    riff.captureTime = juce::Time::currentTimeMillis();
    return target;
}

int commitFX(Riff& riff, const juce::AudioBuffer<float>& bounce, uint8_t layerMask, double bpm, float bars,
             int playerId)
{
    if (riff.numSlots() == 0)
        return -1;
    const auto kind = classifyBounce(contributorCategories(riff, layerMask));

    auto slots = takeSlots(riff, MissingOrder::fresh);
    // Kept slots close up. With four slots and mask 6 (slots 1 and 2), the old slots 0 and 3
    // become 0 and 1, and the bounce goes to slot 2.
    std::vector<LayerSlot> kept;
    kept.reserve(slots.size() + 1);
    for (int i = 0; i < static_cast<int>(slots.size()); ++i)
        if (!masks(layerMask, i))
            kept.push_back(std::move(slots[(size_t)i]));

    int slot = -1;
    if (kept.size() < (size_t)Riff::maxLayers)
    {
        auto layer = newLayer(riff, bounce, bars, bpm, playerId);
        layer.category = static_cast<uint8_t>(kind.category);
        layer.origin = static_cast<uint8_t>(kind.origin);
        slot = static_cast<int>(kept.size());
        kept.push_back(std::move(layer));
    }
    putSlots(riff, std::move(kept));
    // Kept empty slots are not layers: counting them would make the next capture fold layers for room it has.
    riff.layers = countLayers(riff);
    return slot;
}

int sumToSingleLayer(Riff& riff, int playerId)
{
    if (riff.numSlots() == 0)
        return -1;

    uint8_t freeMask = 0, rhythmMask = 0;
    for (int i = 0; i < std::min(riff.numSlots(), 8); ++i)
    {
        if (riff.isSlotFree(i) || riff.lockedOf(i))
            continue;
        // Rhythm layers are gathered apart and used only if no other unlocked layer exists. Given
        // drums, Other, bass and a locked Other in slots 0 to 3, the result is mask 2, just slot
        // 1.
        if (isRhythm(static_cast<uint8_t>(riff.categoryOf(i))))
            rhythmMask |= uint8_t(1u << i);
        else
            freeMask |= uint8_t(1u << i);
    }
    const uint8_t mask = freeMask != 0 ? freeMask : rhythmMask;

    // Taking and putting back at once fills short lists with their defaults. Missing numbers
    // become 0 here, so the riff's counter does not move, even when there is nothing to fold.
    auto slots = takeSlots(riff, MissingOrder::zero);
    putSlots(riff, std::move(slots)); // every list now has an entry per slot
    if (mask == 0)
        return -1;

    // The composite goes to the lowest selected slot: mask 6 gives slot 1. The loop ends because
    // the mask is known to be non-zero.
    int target = 0;
    while (!masks(mask, target))
        ++target;
    const auto kind = classifyBounce(contributorCategories(riff, mask));
    juce::AudioBuffer<float> composite;
    getSelectedLayerComposite(riff, composite, mask);

    slots = takeSlots(riff, MissingOrder::zero);
    for (int i = 0; i < static_cast<int>(slots.size()); ++i)
    {
        if (!masks(mask, i))
            continue;
        auto& slot = slots[(size_t)i];
        const auto order = slot.order;
        // Folded slots are emptied, not removed, so the layers outside the mask keep their
        // positions. A muted layer in the mask adds nothing to the mix, but its slot is emptied
        // too.
        slot = LayerSlot{};
        slot.bars = riff.bars;
        slot.bpm = riff.bpm;
        slot.order = order;
        if (i == target)
        {
            slot.audio = std::move(composite);
            slot.player = playerId;
            slot.category = static_cast<uint8_t>(kind.category);
            slot.origin = static_cast<uint8_t>(kind.origin);
            // The composite gets a new number, while the emptied slots keep their old ones.
            slot.order = riff.takeLayerOrder();
        }
    }
    putSlots(riff, std::move(slots));
    riff.layers = countLayers(riff);
    return target;
}

void consolidateSelected(Riff& riff, uint8_t layerMask, int playerId)
{
    if (layerMask == 0 || riff.numSlots() == 0)
        return;
    const auto kind = classifyBounce(contributorCategories(riff, layerMask));
    juce::AudioBuffer<float> composite;
    getSelectedLayerComposite(riff, composite, layerMask);

    auto slots = takeSlots(riff, MissingOrder::fresh);
    std::vector<LayerSlot> rebuilt;
    rebuilt.reserve(slots.size() + 1);
    // Built with an empty buffer and given the mix by move, which spares a copy of the samples.
    auto first = newLayer(riff, {}, riff.bars, riff.bpm, playerId);
    first.audio = std::move(composite);
    // The lock keeps `sumToSingleLayer` from folding this composite again.
    first.locked = true;
    first.category = static_cast<uint8_t>(kind.category);
    first.origin = static_cast<uint8_t>(kind.origin);
    rebuilt.push_back(std::move(first));
    // Empty slots are left out, so the surviving layers follow slot 0 without gaps, in their
    // former order.
    for (int i = 0; i < static_cast<int>(slots.size()); ++i)
        if (!masks(layerMask, i) && slots[(size_t)i].holdsAudio())
            rebuilt.push_back(std::move(slots[(size_t)i]));
    putSlots(riff, std::move(rebuilt));
    riff.layers = riff.numSlots();
}

void getSelectedLayerComposite(const Riff& riff, juce::AudioBuffer<float>& out, uint8_t layerMask)
{
    getSelectedLayerComposite(riff, out, layerMask, riff.bpm);
}

void getSelectedLayerComposite(const Riff& riff, juce::AudioBuffer<float>& out, uint8_t layerMask, double bpm)
{
    if (layerMask == 0 || riff.numSlots() == 0)
    {
        out.setSize(0, 0);
        return;
    }

    // Every contributor at the composite's tempo, as playback would play it.
    std::vector<std::pair<int, const juce::AudioBuffer<float>*>> heard;
    // A deque, because `heard` keeps pointers to its elements: adding at the end of a deque leaves
    // them in place, whereas a growing vector would move them.
    std::deque<juce::AudioBuffer<float>> conformed;
    for (int i = 0; i < std::min(riff.numSlots(), 8); ++i)
    {
        const auto& layer = riff.layerBuffers[(size_t)i];
        if (!masks(layerMask, i) || riff.mutedOf(i))
            continue;
        const double layerBpm = riff.bpmOf(i);
        // A tempo of zero or less on either side also counts as the same, so the layer is used as
        // it is and the division below never meets such a value.
        const bool sameTempo = !(bpm > 0.0 && layerBpm > 0.0) || std::abs(layerBpm - bpm) < 1e-9;
        if (sameTempo)
        {
            heard.emplace_back(i, &layer);
            continue;
        }
        // The number of beats stays the same: 48000 samples at 120 become 48000 * 120 / 100 =
        // 57600 at 100.
        const auto length = static_cast<int>(std::lround(layer.getNumSamples() * layerBpm / bpm));
        heard.emplace_back(i, &conformed.emplace_back(resampledLoop(layer, length)));
    }

    int length = 0;
    for (const auto& [slot, layer] : heard)
        length = std::max(length, layer->getNumSamples());
    // With every selected layer muted, the result has two channels and no samples, unlike the
    // early exit above, which gives no channels. Clearing matters because the layers are added on
    // top of what the buffer holds.
    out.setSize(2, length, false, true, false);
    out.clear();

    for (const auto& [slot, layer] : heard)
    {
        const int n = layer->getNumSamples();
        // A layer without samples would make the repeat loop below step by zero and never end; one
        // without channels would give a source channel of -1.
        if (n == 0 || layer->getNumChannels() == 0)
            continue;
        const float gain = riff.gainOf(slot) * riff.faderLevelOf(slot);
        for (int channel = 0; channel < 2; ++channel)
        {
            // A mono layer feeds both sides; channels past the second are not read.
            const int from = std::min(channel, layer->getNumChannels() - 1);
            // Repeats the layer and cuts the last pass: 4 samples in a mix of 10 are added at 0, 4
            // and 8, the last time with 2 samples.
            for (int start = 0; start < length; start += n)
                out.addFrom(channel, start, *layer, from, 0, std::min(n, length - start), gain);
        }
    }

    float peak = 0.0f;
    for (int channel = 0; channel < out.getNumChannels(); ++channel)
        peak = std::max(peak, out.getMagnitude(channel, 0, length));
    // One factor for both channels keeps the stereo balance.
    if (peak > compositePeakLimit)
        out.applyGain(compositePeakTarget / peak);
}
} // namespace quelto::riff_layers

namespace quelto::riff_layers
{
juce::AudioBuffer<float> resampledLoop(const juce::AudioBuffer<float>& loop, int length)
{
    const int n = loop.getNumSamples();
    if (length < 1 || n == 0 || loop.getNumChannels() == 0)
        return {};
    // Returned as it is, without passing through the interpolation.
    if (length == n)
        return loop;
    // Four-point Hermite interpolation; the loop is read cyclically so the seam stays continuous.
    const double step = double(n) / double(length);
    juce::AudioBuffer<float> out(loop.getNumChannels(), length);
    for (int channel = 0; channel < loop.getNumChannels(); ++channel)
    {
        const float* x = loop.getReadPointer(channel);
        float* y = out.getWritePointer(channel);
        // In C++ the remainder of a negative number is negative or zero, hence the second step:
        // with n = 4, index -1 gives -1, then 3, the last sample of the loop.
        auto at = [&](int64_t i) { return x[((i % n) + n) % n]; };
        for (int k = 0; k < length; ++k)
        {
            // Computed afresh from k, so rounding errors do not add up over a long loop.
            // Stretching 4 samples to 8 gives a step of 0.5; k = 7 falls at 3.5, between sample 3
            // and, across the wrap, sample 0.
            const double position = k * step;
            const auto i = static_cast<int64_t>(position);
            const float t = static_cast<float>(position - double(i));
            const float xm1 = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
            // The curve passes through x0 at t = 0 and reaches x1 at t = 1, with each end's slope
            // being half the difference of its neighbours. For the samples 0, 0, 1, 1 and t = 0.5,
            // the coefficients are 0.5, 1.5 and -1, and the result is 0.5.
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            y[k] = ((c3 * t + c2) * t + c1) * t + x0;
        }
    }
    return out;
}
} // namespace quelto::riff_layers
