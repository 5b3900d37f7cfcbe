/*
 * Holds knob values and pad positions to 0..1 and tracks which pads are held. Each press takes the
 * next number from a counter, and sorting the held pads by that number gives the press order.
 */
#include "DSP/pads/MegaPads.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
float held(float value, float previous) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : previous;
}
} // namespace

float FXSlotParameters::knob(int index) const noexcept
{
    if (index < 0 || index >= int(values.size()))
        return 0.0f;
    const float value = values[size_t(index)].load(std::memory_order_relaxed);
    // Checked again on reading because `values` is public and can be written without `setKnob`.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

void FXSlotParameters::setKnob(int index, float value) noexcept
{
    if (index >= 0 && index < int(values.size()) && std::isfinite(value))
        values[size_t(index)].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
}

SlotParameterSet defaultSlotParameters()
{
    // The indices are slot numbers, not `SlotType` values: slot 14 is `Scratch`, while type 14 is
    // `Resonator`.
    SlotParameterSet slots;
    slots[0].setKnob(4, 0.5f);
    slots[1].setKnob(4, 0.5f);
    slots[2].setKnob(0, 0.15f);
    slots[2].setKnob(1, 0.4f);
    slots[2].setKnob(2, 1.0f);
    slots[2].setKnob(3, 0.4f);
    slots[14].setKnob(3, 0.94f);
    slots[16].setKnob(3, 1.0f);
    slots[17].setKnob(3, 1.0f);
    return slots;
}

void MegaPadManager::press(int slot, float x, float y) noexcept
{
    if (slot < 0 || slot >= numMegaSlots)
        return;
    auto& pad = pads[size_t(slot)];
    pad.active = true;
    pad.x = held(x, pad.x);
    pad.y = held(y, pad.y);
    // Pressing a held pad again makes it the newest: presses of 5, 2 and 5 give the order 2, 5.
    pad.order = ++activationCounter;
}

void MegaPadManager::move(int slot, float x, float y) noexcept
{
    if (slot < 0 || slot >= numMegaSlots)
        return;
    auto& pad = pads[size_t(slot)];
    pad.x = held(x, pad.x);
    pad.y = held(y, pad.y);
}

void MegaPadManager::release(int slot) noexcept
{
    // The position stays, so a later press with a value that is not finite falls back on it.
    if (slot >= 0 && slot < numMegaSlots)
        pads[size_t(slot)].active = false;
}

MegaPadManager::Indices MegaPadManager::getActiveSortedIndices() const noexcept
{
    Indices result;
    for (int slot = 0; slot < numMegaSlots; ++slot)
        if (pads[size_t(slot)].active)
            result.slots[size_t(result.count++)] = slot;
    // Sorts only the filled part; the unused entries are 0 and would pass for slot 0. The count
    // can exceed `maxActivePads`.
    std::sort(result.slots.begin(), result.slots.begin() + result.count,
              [this](int a, int b) { return pads[size_t(a)].order < pads[size_t(b)].order; });
    return result;
}
} // namespace quelto::dsp
