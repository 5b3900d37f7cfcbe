/*
 * Hands the server's own fields to StateSerializer to build messages, and drives the thread held
 * in server.broadcastThread. Pushing, waking and requesting telemetry use that pointer without a
 * test, so startBroadcastThread must have run first; endBroadcastThread accepts a missing thread.
 */
#include "server/StatePublication.h"

#include "server/WebSocketServer.h"

#include "state/StateSerializer.h"

namespace quelto::websocket
{
std::string buildFullState(WebSocketServer& server, bool full, bool omitPeaks)
{
    return StateSerializer::buildStateJson(server, *server.state, server.lastHistoryRevision, full,
                                           omitPeaks);
}

std::string buildClientFullState(WebSocketServer& server, bool* peaksSkipped)
{
    return StateSerializer::buildClientStateJson(server, peaksSkipped);
}

std::vector<std::string> buildStateDeltas(WebSocketServer& server)
{
    // The deltas work from the same lastHistoryRevision as buildFullState, but also need the
    // per-topic cache to tell what changed.
    return StateSerializer::buildStateDeltaMessages(server, *server.state, server.topicJsonCache,
                                                    server.lastHistoryRevision);
}

std::string buildTelemetry(WebSocketServer& server)
{
    return StateSerializer::buildTelemetryJson(server, *server.state);
}

void startBroadcastThread(WebSocketServer& server)
{
    // The pointer is set before the thread starts, so code running on it already finds
    // server.broadcastThread filled.
    server.broadcastThread = std::make_unique<WsBroadcastThread>(server);
    server.broadcastThread->startThread(juce::Thread::Priority::high);
}

void endBroadcastThread(WebSocketServer& server)
{
    if (auto* thread = server.broadcastThread.get())
        thread->finish();
}

void pushToBroadcastThread(WebSocketServer& server, const std::string& text)
{
    server.broadcastThread->push(text);
}
void wakeBroadcastThread(WebSocketServer& server)
{
    server.broadcastThread->wake();
}

void requestTelemetry(WebSocketServer& server) noexcept
{
    // Release order makes the caller's earlier writes visible to a reader that acquires the flag.
    server.broadcastThread->telemetryPending.store(true, std::memory_order_release);
}
} // namespace quelto::websocket
