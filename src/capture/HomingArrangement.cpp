/*
 * Works out where each layer of a riff should sit and moves the layers there. A snapshot reduces
 * the riff to emptiness, category and role per slot, computeHomingPermutation turns that into a
 * target for each slot, and applyHomingPermutation rebuilds the riff from it. The same permutation
 * then lets carriedSelection move a player's selection along with the layers.
 */
#include "capture/HomingArrangement.h"

#include "core/RiffLayerOps.h"

#include <algorithm>

namespace
{
constexpr int numSlots = 8;
constexpr int firstFreePosition = 3; // positions 0..2 are the homes

struct Home
{
    quelto::CompositeRole role;
    quelto::InstrumentCategory category;
    int position;
};

constexpr Home homes[] = {
    {quelto::CompositeRole::Kick, quelto::InstrumentCategory::Kick, 0},
    {quelto::CompositeRole::Drums, quelto::InstrumentCategory::Drums, 1},
    {quelto::CompositeRole::Bass, quelto::InstrumentCategory::Bass, 2},
};

using Placement = std::array<int, numSlots>; // entry p: the source slot whose content ends up at p, or -1

// Returns the lowest position whose content matches. Content that already has its home is skipped,
// so one layer cannot be claimed by two homes.
int findPosition(const Placement& placement, const HomingSnapshot& snapshot,
                 const std::array<bool, numSlots>& homed, auto matches)
{
    for (int p = 0; p < numSlots; ++p)
        if (const int c = placement[(size_t)p]; c >= 0 && !homed[(size_t)c] && matches(snapshot[(size_t)c]))
            return p;
    return -1;
}
} // namespace

HomingSnapshot homingSnapshotFromRiff(const Riff& riff)
{
    HomingSnapshot snapshot{};
    // Slots beyond the riff's own keep the default and count as empty, which makes them available
    // as targets.
    for (int i = 0; i < std::min(numSlots, riff.numSlots()); ++i)
    {
        auto& info = snapshot[(size_t)i];
        info.empty = riff.layerBuffers[(size_t)i].getNumSamples() == 0;
        info.category = static_cast<uint8_t>(riff.categoryOf(i));
        info.compositeRole = static_cast<uint8_t>(riff.compositeRoleOf(i));
    }
    return snapshot;
}

HomingPermutation computeHomingPermutation(const HomingSnapshot& snapshot)
{
    Placement placement{};
    for (int p = 0; p < numSlots; ++p)
        placement[(size_t)p] = snapshot[(size_t)p].empty ? -1 : p;

    // A composite of the role wins over a plain layer of the category, wherever it is.
    std::array<bool, numSlots> homed{};
    for (const auto& home : homes)
    {
        int p = findPosition(placement, snapshot, homed, [&](const HomingSlotInfo& info) {
            return info.compositeRole == uint8_t(home.role);
        });
        if (p < 0)
            p = findPosition(placement, snapshot, homed, [&](const HomingSlotInfo& info) {
                return info.category == uint8_t(home.category);
            });
        if (p < 0)
            continue;
        homed[(size_t)placement[(size_t)p]] = true;
        // The swap sends whatever was in the home to the position just vacated, so no layer is
        // lost. With bass in slot 0 and kick in slot 1, kick swaps into 0, and bass, now at 1,
        // then swaps into 2.
        std::swap(placement[(size_t)p], placement[(size_t)home.position]);
    }

    for (int home = 0; home < firstFreePosition; ++home)
    {
        const int content = placement[(size_t)home];
        if (content < 0 || homed[(size_t)content])
            continue;
        // Other layers leave the home slots for the first free position from 3 up. When there is
        // none, the layer stays where it is.
        const auto freeSpot = std::find(placement.begin() + firstFreePosition, placement.end(), -1);
        if (freeSpot == placement.end())
            continue;
        *freeSpot = content;
        placement[(size_t)home] = -1;
    }

    // Turns the placement round, from content per position to target per slot. The bass and kick
    // example gives result[0] = 2 and result[1] = 0.
    HomingPermutation result{0, 1, 2, 3, 4, 5, 6, 7};
    for (int p = 0; p < numSlots; ++p)
        if (const int c = placement[(size_t)p]; c >= 0)
            result[(size_t)c] = p;

    // Empty slots get the leftover positions in ascending order, so that the result is a full
    // permutation with no target used twice. In the example it becomes {2, 0, 1, 3, 4, 5, 6, 7}.
    int nextEmptySlot = 0;
    for (int p = 0; p < numSlots; ++p)
    {
        if (placement[(size_t)p] >= 0)
            continue;
        while (nextEmptySlot < numSlots && !snapshot[(size_t)nextEmptySlot].empty)
            ++nextEmptySlot;
        if (nextEmptySlot >= numSlots)
            break;
        result[(size_t)nextEmptySlot++] = p;
    }
    return result;
}

bool isIdentityPermutation(const HomingPermutation& permutation) noexcept
{
    for (int s = 0; s < numSlots; ++s)
        if (permutation[(size_t)s] != s)
            return false;
    return true;
}

bool applyHomingPermutation(Riff& riff, const HomingPermutation& permutation)
{
    if (isIdentityPermutation(permutation) || riff.numSlots() == 0)
        return false;

    const int existing = riff.numSlots();
    std::array<int, numSlots> source;
    source.fill(-1);
    int newCount = existing;
    for (int s = 0; s < numSlots; ++s)
    {
        const int t = permutation[(size_t)s];
        if (t < 0 || t >= numSlots)
            continue;
        source[(size_t)t] = s;
        // Only slots the riff really has can make it longer. A riff with one uncategorised layer
        // moves it from slot 0 to slot 3 and grows to four slots.
        if (s < existing)
            newCount = std::max(newCount, t + 1);
    }
    newCount = std::min(newCount, numSlots);

    auto slots = quelto::riff_layers::takeSlots(riff, quelto::riff_layers::MissingOrder::zero);
    std::vector<quelto::riff_layers::LayerSlot> moved((size_t)newCount);
    for (int t = 0; t < newCount; ++t)
    {
        auto& slot = moved[(size_t)t];
        if (const int s = source[(size_t)t]; s >= 0 && s < existing)
        {
            slot = std::move(slots[(size_t)s]);
            continue;
        }
        // A target without a source becomes a slot with no samples that carries the riff's bars
        // and tempo, so slots 0 to 2 of that riff are empty.
        slot.audio.setSize(2, 0);
        slot.bars = riff.bars;
        slot.bpm = riff.bpm;
    }
    quelto::riff_layers::putSlots(riff, std::move(moved));
    riff.computePeaks();
    return true;
}

uint8_t carriedSelection(uint8_t mask, const HomingPermutation& moved) noexcept
{
    uint8_t carried = 0;
    // With {2, 0, 1, ...}, mask 0b011 becomes 0b101. Layers that went into one slot set the same
    // bit.
    for (int s = 0; s < numSlots; ++s)
        if ((mask & (1u << s)) != 0 && moved[(size_t)s] >= 0 && moved[(size_t)s] < numSlots)
            carried |= uint8_t(1u << moved[(size_t)s]);
    return carried;
}
