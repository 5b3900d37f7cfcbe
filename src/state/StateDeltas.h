#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct QueltoAudioState;
struct ServerCallbacks;

namespace quelto::state
{
// The per-server memory of what the deltas last published. Lives as long as the server, never reset.
struct DeltaMemory
{
    std::map<std::string, std::string>& topicJsonCache; // topic -> payload text last emitted
    std::atomic<int>& lastHistoryRevision;              // shared with the full state
    std::map<std::string, uint64_t>& fingerprints;      // topic -> fingerprint last emitted
};

// One "STATE_DELTA" text per topic that changed since the last pass, in topic order; empty when nothing
// changed. A topic's payload is what the full state carries under the same key.
//
// Broadcast thread only (the memory needs no lock for that reason). `nowMs` is the millisecond counter
// against which the effect lock expires.
std::vector<std::string> buildStateDeltaMessages(const ServerCallbacks& server, const QueltoAudioState& state,
                                                 const DeltaMemory& memory, uint32_t nowMs);

// The topic names in the order they are tested and emitted.
std::vector<std::string> deltaTopicNames();
} // namespace quelto::state
