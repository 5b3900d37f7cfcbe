#pragma once

#include <cstdint>

struct QueltoAudioState;
struct ServerCallbacks;

namespace quelto::state
{
struct MixerView;
}

// The change tests of the delta topics: each fingerprint covers exactly the values that its topic's payload
// shows, so that no change stays unpublished. They only read; the delta pass calls them on the broadcast
// thread.
namespace quelto::state::topic_prints
{
uint64_t meta(const QueltoAudioState& state);
uint64_t transport(const ServerCallbacks& server, const QueltoAudioState& state);
uint64_t activeMode(const QueltoAudioState& state);
uint64_t drums(const QueltoAudioState& state);
uint64_t multisampler(const QueltoAudioState& state);
uint64_t soundPack(const QueltoAudioState& state);
uint64_t ducking(const QueltoAudioState& state);
uint64_t arp(const QueltoAudioState& state);
uint64_t activeFx(const ServerCallbacks& server, const QueltoAudioState& state);
uint64_t slots(const MixerView& mixer, const QueltoAudioState& state);
uint64_t performance(const ServerCallbacks& server);
uint64_t fxOwner(const QueltoAudioState& state);
uint64_t fxLock(const QueltoAudioState& state, uint32_t nowMs);
uint64_t micFx(const QueltoAudioState& state);
uint64_t drumFx(const QueltoAudioState& state);
uint64_t playerInputs(const QueltoAudioState& state);
uint64_t modKnobValues(const ServerCallbacks& server);
uint64_t allSlotModParams(const ServerCallbacks& server);
uint64_t modKnobLabels(const ServerCallbacks& server);
uint64_t selectedLayers(const QueltoAudioState& state);
uint64_t layerColors(const QueltoAudioState& state);
} // namespace quelto::state::topic_prints
