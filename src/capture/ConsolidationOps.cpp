#include "capture/ConsolidationOps.h"

#include "core/RiffLayerOps.h"

#include <algorithm>

namespace quelto::consolidation
{
namespace
{
using riff_layers::LayerSlot;

bool holds(const Riff& riff, int slot)
{
    return !riff.isSlotFree(slot);
}

uint8_t maskOf(const std::vector<int>& slots)
{
    uint8_t mask = 0;
    for (const int s : slots)
        if (s >= 0 && s < 8)
            mask |= uint8_t(1u << s);
    return mask;
}

void fold(LayerSlot& slot)
{
    slot.audio = {};
    slot.layerId = {};
    slot.gain = slot.faderLevel = 1.0f;
    slot.muted = slot.ducked = slot.reversed = slot.volumeTouched = slot.locked = false;
    slot.category = slot.origin = slot.role = 0;
}

void foldOthers(std::vector<LayerSlot>& layers, const std::vector<int>& slots, int keep)
{
    for (const int s : slots)
        if (s != keep && s >= 0 && s < static_cast<int>(layers.size()))
            fold(layers[(size_t)s]);
}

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
        if (riff.compositeRoleOf(i) == role && role != CompositeRole::None)
            ++count.composites;
        else if (riff.categoryOf(i) == category && !riff.mutedOf(i) && (size_t)i < riff.layerOrder.size())
            count.newLayerOrders.push_back(riff.layerOrder[(size_t)i]);
    }
    return count;
}

std::vector<int> resolveSlots(const Riff& riff, const std::vector<int>& orders, InstrumentCategory category)
{
    std::vector<int> slots;
    for (const int order : orders)
    {
        for (int i = 0; i < riff.numSlots(); ++i)
        {
            if (!holds(riff, i))
                continue;
            if ((size_t)i >= riff.layerOrder.size())
                break;
            if (riff.layerOrder[(size_t)i] != order)
                continue;
            if (riff.categoryOf(i) == category && !riff.mutedOf(i))
                slots.push_back(i);
            break;
        }
    }
    return slots;
}

int compositeSlot(const Riff& riff, InstrumentCategory category)
{
    const auto role = compositeRoleFor(category);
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
            samplesPerBar = samplesPerBar > 0.0 ? std::min(samplesPerBar, perBar) : perBar;
        }
        if (samples > longest)
        {
            longest = samples;
            bpm = riff.bpmOf(s);
        }
    }
    float bars = maxBars;
    if (samplesPerBar > 0.0 && longest > 0)
        bars = std::max(maxBars, static_cast<float>(double(longest) / samplesPerBar));
    return {bars > 0.0f ? bars : riff.bars, bpm > 0.0 ? bpm : riff.bpm};
}

bool initialBounceInto(Riff& riff, InstrumentCategory category, const std::vector<int>& slots)
{
    if (slots.empty())
        return false;
    const auto length = compositeMusicalLength(riff, slots);
    juce::AudioBuffer<float> composite;
    riff_layers::getSelectedLayerComposite(riff, composite, maskOf(slots), length.bpm);
    if (composite.getNumSamples() == 0)
        return false;

    const int target = slots.front();
    auto layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    if (target < 0 || target >= static_cast<int>(layers.size()))
    {
        riff_layers::putSlots(riff, std::move(layers));
        return false;
    }
    auto& slot = layers[(size_t)target];
    slot.audio = std::move(composite);
    slot.layerId = {};
    slot.gain = slot.faderLevel = 1.0f;
    slot.muted = slot.ducked = slot.reversed = false;
    slot.volumeTouched = slot.locked = true;
    slot.bars = length.bars;
    slot.bpm = length.bpm;
    slot.category = uint8_t(category);
    slot.role = uint8_t(compositeRoleFor(category));
    slot.origin = uint8_t(ClassificationOrigin::Inherited);
    slot.order = riff.takeLayerOrder();
    foldOthers(layers, slots, target);
    finish(riff, std::move(layers));
    return true;
}

bool mixIntoComposite(Riff& riff, InstrumentCategory category, int composite, const std::vector<int>& slots)
{
    juce::ignoreUnused(category);
    if (composite < 0 || composite >= riff.numSlots())
        return false;
    auto withComposite = slots;
    withComposite.push_back(composite);
    const auto length = compositeMusicalLength(riff, withComposite);

    // The existing composite enters the new mix at unity and unmuted; its own mixer settings stay.
    auto layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    auto& target = layers[(size_t)composite];
    const LayerSlot remembered = [&] {
        LayerSlot copy;
        copy.gain = target.gain;
        copy.faderLevel = target.faderLevel;
        copy.muted = target.muted;
        copy.ducked = target.ducked;
        copy.reversed = target.reversed;
        return copy;
    }();
    target.gain = target.faderLevel = 1.0f;
    target.muted = target.ducked = target.reversed = false;
    riff_layers::putSlots(riff, std::move(layers));

    juce::AudioBuffer<float> mix;
    riff_layers::getSelectedLayerComposite(riff, mix, uint8_t(maskOf(slots) | (1u << composite)), length.bpm);

    layers = riff_layers::takeSlots(riff, riff_layers::MissingOrder::fresh);
    auto& restored = layers[(size_t)composite];
    restored.gain = remembered.gain;
    restored.faderLevel = remembered.faderLevel;
    restored.muted = remembered.muted;
    restored.ducked = remembered.ducked;
    restored.reversed = remembered.reversed;
    if (mix.getNumSamples() == 0)
    {
        riff_layers::putSlots(riff, std::move(layers));
        return false;
    }
    restored.audio = std::move(mix);
    restored.layerId = {};
    restored.bars = length.bars;
    restored.bpm = length.bpm;
    restored.origin = uint8_t(ClassificationOrigin::Inherited);
    foldOthers(layers, slots, composite);
    finish(riff, std::move(layers));
    return true;
}
} // namespace quelto::consolidation
