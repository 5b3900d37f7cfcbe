#pragma once

#include "core/Riff.h"

#include <array>
#include <cstdint>

// Gives the rhythm section fixed mixer places: kick in slot 0, drums in slot 1, bass in slot 2; other
// layers leave those slots when there is room. Pure rearrangement; the caller holds the history's lock when
// the riff is in the history.
struct HomingSlotInfo
{
    bool empty = true;
    uint8_t category = 0;
    uint8_t compositeRole = 0;
};

using HomingSnapshot = std::array<HomingSlotInfo, 8>;
// Entry s is the slot to which the content of slot s moves.
using HomingPermutation = std::array<int32_t, 8>;

HomingSnapshot homingSnapshotFromRiff(const Riff& riff);
HomingPermutation computeHomingPermutation(const HomingSnapshot& snapshot);
bool isIdentityPermutation(const HomingPermutation& permutation) noexcept;
// Moves every per-layer list of the riff by the permutation; true when the riff changed.
bool applyHomingPermutation(Riff& riff, const HomingPermutation& permutation);

// A player's layer selection after the layers moved: entry s of `moved` is the slot that now holds what slot
// s held (several may go into one, and -1 means the layer is gone). A layer that was selected stays selected
// where it went.
uint8_t carriedSelection(uint8_t mask, const HomingPermutation& moved) noexcept;
