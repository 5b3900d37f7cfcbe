#pragma once

#include "capture/CaptureSources.h"
#include "core/Riff.h"

#include <cstdint>

// Whole-riff snapshots of the current mix. Both leave the source untouched and return a new riff with a new
// id, ready for the history. Message thread.
namespace quelto::mix_commit
{
// Every audible layer as it is, with the mixer's levels, locks and touched flags; muted and silent
// layers leave empty, neutral slots.
Riff committedRiff(const Riff& source, const LiveMixer& mixer);

// A copy of the source whose masked layers, as heard now, become one locked composite in slot 0.
Riff consolidatedRiff(const Riff& source, const LiveMixer& mixer, uint8_t layerMask, int player);
} // namespace quelto::mix_commit
