/*
 * Picks the instrument for an incoming message and keeps a fixed table of held notes, so that the
 * target a note was started on can be looked up later by its number. An entry is free while its
 * note is negative: holdNote fills it, releaseHeldNote frees it and heldTargetOf reads it.
 */
#include "engine/instruments/MidiRouting.h"

namespace quelto
{
int routeMidiInput(int channel, int routingMode, int drumsChannel, int synthChannel, int bassChannel,
                   int focusTarget) noexcept
{
    if (routingMode == int(MidiRoutingMode::ByChannel))
    {
        if (channel < 1 || channel > 16)
            return int(MidiTarget::None);
        // When instruments share a channel the first match wins: drums, then synth, then bass.
        if (channel == drumsChannel)
            return int(MidiTarget::Drums);
        if (channel == synthChannel)
            return int(MidiTarget::Synth);
        if (channel == bassChannel)
            return int(MidiTarget::Bass);
        return int(MidiTarget::None);
    }
    return focusTarget >= 1 && focusTarget <= 3 ? focusTarget : int(MidiTarget::None);
}

void holdNote(QueltoAudioState& state, int note, int velocity, int target) noexcept
{
    int freeEntry = -1;
    for (int i = 0; i < QueltoAudioState::numHeldNotes; ++i)
    {
        const int held = state.heldNotes[size_t(i)].load(std::memory_order_relaxed);
        if (held == note)
        {
            state.heldVelocities[size_t(i)].store(velocity, std::memory_order_relaxed);
            state.heldTargets[size_t(i)].store(target, std::memory_order_relaxed);
            return;
        }
        // The scan goes on past a free entry, as the note may stand further on and must not be
        // entered twice.
        if (held < 0 && freeEntry < 0)
            freeEntry = i;
    }
    // A full table leaves the note out, and heldTargetOf then gives -1 for it.
    if (freeEntry < 0)
        return;
    state.heldVelocities[size_t(freeEntry)].store(velocity, std::memory_order_relaxed);
    state.heldTargets[size_t(freeEntry)].store(target, std::memory_order_relaxed);
    // The note goes in last, with release order, so that a reader that finds it by an acquire load
    // also sees its velocity and target.
    state.heldNotes[size_t(freeEntry)].store(note, std::memory_order_release);
}

void releaseHeldNote(QueltoAudioState& state, int note) noexcept
{
    for (int i = 0; i < QueltoAudioState::numHeldNotes; ++i)
        if (state.heldNotes[size_t(i)].load(std::memory_order_relaxed) == note)
        {
            state.heldNotes[size_t(i)].store(-1, std::memory_order_release);
            state.heldTargets[size_t(i)].store(0, std::memory_order_relaxed);
            return;
        }
}

int heldTargetOf(const QueltoAudioState& state, int note) noexcept
{
    for (int i = 0; i < QueltoAudioState::numHeldNotes; ++i)
        if (state.heldNotes[size_t(i)].load(std::memory_order_acquire) == note)
            return state.heldTargets[size_t(i)].load(std::memory_order_relaxed);
    return -1;
}
} // namespace quelto
