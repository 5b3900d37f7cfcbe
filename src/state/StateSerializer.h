#pragma once

#include "core/QueltoAudioState.h"
#include "server/WebSocketServer.h"
#include "state/FullState.h"
#include "state/PlayerSerializers.h"
#include "state/StateDeltas.h"
#include "state/Telemetry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

// The server's entry to the state publication. Inline, so that the builders themselves depend only on the
// server's getter slots and never on the server's code.
class StateSerializer
{
public:
    StateSerializer() = delete;

    static std::string buildStateJson(WebSocketServer& server, const QueltoAudioState& state,
                                      std::atomic<int>& lastHistoryRevision, bool full, bool omitPeaks)
    {
        const quelto::state::ServerValues values{server.getUsbAddress(), server.isUsbUnauthorized()};
        return quelto::state::buildStateJson(server, values, state, lastHistoryRevision, full, omitPeaks,
                                             juce::Time::getMillisecondCounter());
    }

    // The full state that brings one client in step (on connecting, or after messages were lost). Without
    // waveform peaks when it would be larger than this: the client fetches them later.
    static constexpr size_t maxClientStateBytes = 200000;
    static std::string buildClientStateJson(WebSocketServer& server, bool* peaksSkipped = nullptr)
    {
        auto text = buildStateJson(server, *server.state, server.lastHistoryRevision, true, false);
        const bool tooLarge = text.size() > maxClientStateBytes;
        if (peaksSkipped != nullptr)
            *peaksSkipped = tooLarge;
        return tooLarge ? buildStateJson(server, *server.state, server.lastHistoryRevision, true, true)
                        : text;
    }

    static std::vector<std::string>
    buildStateDeltaMessages(WebSocketServer& server, const QueltoAudioState& state,
                            std::map<std::string, std::string>& topicJsonCache,
                            std::atomic<int>& lastHistoryRevision)
    {
        const quelto::state::DeltaMemory memory{topicJsonCache, lastHistoryRevision,
                                                server.lastTopicFingerprints_};
        return quelto::state::buildStateDeltaMessages(server, state, memory,
                                                      juce::Time::getMillisecondCounter());
    }

    static std::string buildTelemetryJson(WebSocketServer& server, const QueltoAudioState& state)
    {
        return quelto::state::buildTelemetryJson(server, state);
    }

    static juce::var serializePlayerMicFx(const QueltoAudioState& state, int player)
    {
        return quelto::state::serializePlayerMicFx(state, player);
    }
};
