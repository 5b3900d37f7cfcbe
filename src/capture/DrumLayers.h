#pragma once

#include "capture/CaptureSources.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <cstdint>

// The drum machine's own buses as layers of a capture: whether the drums were played around the loop, and
// the kick and main buses cut, aligned and conditioned like a player's take. Message thread, inside a
// capture or a first-loop stop.
namespace quelto::drum_layers
{
struct Activity
{
    bool seen = false;        // a pad was hit within the window, or the player's drums were sounding
    bool noHitsInLoop = true; // the drum-hit ring holds no hit inside the loop
};

// How long ago a pad hit still counts: the loop and its seam (at most a minute) plus one second.
uint32_t activityWindowMs(int loopLen, int xf, double sampleRate) noexcept;

// The activity around a loop of loopLen samples (plus xf of lead-in) ending at `anchor` (0: now).
Activity detect(const QueltoAudioState& state, const CaptureSources& sources, int player, int loopLen, int xf,
                uint64_t anchor, uint32_t nowMs);

// One span of a bus: loopLen + xf samples ending at `anchor`, cut into a loop with the seam crossfade and
// rotated left by `rotation`.
struct BusSpan
{
    int loopLen = 0;
    int xf = 0;
    uint64_t anchor = 0;
    int rotation = 0;
};

// The conditioned loop of a bus, or an empty buffer when the span does not fit the buffer or the raw loop
// is silent.
juce::AudioBuffer<float> cutBusLoop(const RetrospectiveBuffer& bus, const BusSpan& span);

// Adds a bus loop to the riff as a layer of a known category; returns its slot or -1. `explicitCategories`
// and `explicitOrigins` (eight entries) record the category for the slot planner.
int addBusLayer(Riff& riff, juce::AudioBuffer<float>&& loop, InstrumentCategory category, float bars,
                double bpm, int player, std::vector<uint8_t>& explicitCategories,
                std::vector<uint8_t>& explicitOrigins);
} // namespace quelto::drum_layers
