#pragma once

#include <string>

struct QueltoAudioState;
struct ServerCallbacks;

namespace quelto::state
{
// The "telemetry" message: meters, playhead and retrospective waveforms. Broadcast thread; reads only.
std::string buildTelemetryJson(const ServerCallbacks& server, const QueltoAudioState& state);
} // namespace quelto::state
