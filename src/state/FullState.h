#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <string>

struct QueltoAudioState;
struct ServerCallbacks;

namespace quelto::state
{
// What the full state needs of the server beyond its getter slots.
struct ServerValues
{
    juce::String usbAddress;
    bool usbUnauthorized = false;
};

// The whole observable state as one "STATE_FULL" text. `full` adds the audio device settings and always
// carries the riff history; without it the history goes out only when its revision moved since the last
// published one, which is then stored into `lastHistoryRevision`. `omitPeaks` leaves the waveform peaks
// out of the riff summaries. `nowMs` is the millisecond counter against which the effect lock expires.
//
// Any thread: a worker for a new client, the message thread for broadcasts. Runs the history visitors
// under the history's lock; changes nothing but `lastHistoryRevision`.
std::string buildStateJson(const ServerCallbacks& server, const ServerValues& values,
                           const QueltoAudioState& state, std::atomic<int>& lastHistoryRevision, bool full,
                           bool omitPeaks, uint32_t nowMs);

// The revision that the history getter reports, 0 without it.
int riffHistoryRevision(const ServerCallbacks& server);
} // namespace quelto::state
