#pragma once

#include "capture/CapturePlanning.h"
#include "engine/retro/RetrospectiveBuffer.h"

#include <array>
#include <cstdint>

// What a capture reads: the engine's retrospective buffers on their one clock, and a snapshot of the
// playback mixer. Built on the message thread at the start of a capture.
namespace quelto
{
struct CaptureSources
{
    static constexpr int numPlayers = 6;

    double sampleRate = 0.0;
    std::array<const RetrospectiveBuffer*, numPlayers> players{};
    const RetrospectiveBuffer* kickBus = nullptr;
    const RetrospectiveBuffer* mainBus = nullptr;
    const RetroMidiBuffer* drumHits = nullptr;

    // The buffer of player 1..6, or null.
    const RetrospectiveBuffer* player(int number) const noexcept
    {
        return number >= 1 && number <= numPlayers ? players[(size_t)number - 1] : nullptr;
    }
};

// The playback engine's mixer as a capture sees it (acquire loads of its atomics).
struct LiveMixer
{
    CaptureMixerState faders;
    std::array<bool, captureSlots> pump{};
    std::array<bool, captureSlots> reversed{};
};
} // namespace quelto
