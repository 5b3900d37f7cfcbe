#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

struct QueltoAudioState;
struct ServerCallbacks;

// The per-player effect objects and the settings object, shared by the full state and its deltas.
// Any thread; each value is one atomic load, so an object may mix values from both sides of a change.
namespace quelto::state
{
// `player` is 0..5 for players 1 to 6.
juce::var serializePlayerMicFx(const QueltoAudioState& state, int player);
juce::var serializePlayerDrumFx(const QueltoAudioState& state, int player);
// Reads only the server's getActiveLengths slot.
juce::var serializeSettings(const ServerCallbacks& server, const QueltoAudioState& state);
// Covers exactly the values of serializeSettings, the theme colour's alpha byte included.
uint64_t settingsFingerprint(const ServerCallbacks& server, const QueltoAudioState& state);
} // namespace quelto::state
