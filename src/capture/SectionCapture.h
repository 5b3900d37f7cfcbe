#pragma once

#include "capture/CaptureSources.h"
#include "capture/HomingArrangement.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <cstdint>
#include <optional>
#include <vector>

// Builds the riff of a section capture: the working copy of the playing riff, pruned by the live mixer,
// with the player's last bars (or their FX bounce) and the drum buses merged in, aligned to the beat grid,
// levelled, planned and homed. It changes nothing outside the riff it returns; installing, saving and
// mirroring it are the caller's. Message thread.
namespace quelto
{
struct SectionRequest
{
    float bars = 0.0f;
    int player = 1;
    uint64_t endFrame = 0; // a position of the buffers' clock; 0 means now
    int historySize = 0;   // riffs in the history, for the name
    uint32_t nowMs = 0;    // the millisecond counter, for the drum activity window
};

struct SectionCapture
{
    Riff riff;
    std::vector<int> newSlots; // slots that received new audio, after homing
    bool fxBounce = false;
    int bounceSlot = -1;      // where an FX bounce went, after homing
    bool drumContext = false; // the drum machine was played: its layers carry explicit categories
    int continuingLayers = 0;
    bool droppedTake = false; // eight locked or rhythm layers left no room for the take
    // Where the layers of the playing riff went: entry s is the slot that holds what slot s held, or -1 when
    // the capture dropped it or summed it away; a slot that held no layer keeps its place.
    HomingPermutation moved{0, 1, 2, 3, 4, 5, 6, 7};
};

// The loop length in samples of `bars` bars of four beats, or nothing when bars, tempo or rate are not
// finite and positive or the length does not fit an int.
std::optional<int> loopLengthSamples(double sampleRate, double bpm, double bars) noexcept;

// Nothing when the engine has no sample rate or the length is unusable.
std::optional<SectionCapture> buildSectionCapture(Riff working, const LiveMixer& mixer,
                                                  const CaptureSources& sources, QueltoAudioState& state,
                                                  const SectionRequest& request);

// Brings a riff recorded at another sample rate to `sampleRate` (layers, kick positions), so that an overdub
// keeps its pitch and length.
void conformToSampleRate(Riff& riff, double sampleRate);
} // namespace quelto
