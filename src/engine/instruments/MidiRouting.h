#pragma once

#include "core/QueltoAudioState.h"

namespace quelto
{
enum class MidiTarget : int
{
    None = 0,
    Drums = 1,
    Synth = 2,
    Bass = 3,
};

enum class MidiRoutingMode : int
{
    FollowFocus = 0,
    ByChannel = 1,
};

// The instrument that a message on `channel` (1..16, 0 without a channel) goes to.
int routeMidiInput(int channel, int routingMode, int drumsChannel, int synthChannel, int bassChannel,
                   int focusTarget) noexcept;

// The shared held-note table: 16 entries matched by note number alone. Audio thread only writes it.
void holdNote(QueltoAudioState& state, int note, int velocity, int target) noexcept;
void releaseHeldNote(QueltoAudioState& state, int note) noexcept;
// The target of the first entry holding `note`, or -1 when it is not held.
int heldTargetOf(const QueltoAudioState& state, int note) noexcept;

// Notes 52..99 on the drum route are a pad controller's remote-control notes; they never sound.
constexpr bool isControllerNote(int note) noexcept
{
    return note >= 52 && note <= 99;
}
} // namespace quelto
