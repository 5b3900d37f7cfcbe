#include "server/StatePublication.h"

#include "server/WebSocketServer.h"

#if QUELTO_WITH_STATE
#include "state/StateSerializer.h"
#endif

namespace quelto::websocket
{
#if QUELTO_WITH_STATE
std::string buildFullState(WebSocketServer& server, bool full, bool omitPeaks)
{
    return StateSerializer::buildStateJson(server, *server.state, server.lastHistoryRevision, full,
                                           omitPeaks);
}

std::vector<std::string> buildStateDeltas(WebSocketServer& server)
{
    return StateSerializer::buildStateDeltaMessages(server, *server.state, server.topicJsonCache,
                                                    server.lastHistoryRevision);
}

std::string buildTelemetry(WebSocketServer& server)
{
    return StateSerializer::buildTelemetryJson(server, *server.state);
}

void startBroadcastThread(WebSocketServer& server)
{
    server.broadcastThread = std::make_unique<WsBroadcastThread>(server);
    server.broadcastThread->startThread(juce::Thread::Priority::high);
}

void endBroadcastThread(WebSocketServer& server)
{
    if (auto* thread = server.broadcastThread.get())
    {
        thread->signalThreadShouldExit();
        thread->wake();
        thread->stopThread(2000);
    }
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
    server.broadcastThread->telemetryPending.store(true, std::memory_order_release);
}
#else
// Without the state publication in the build the server still serves, with an empty state and no thread.
std::string buildFullState(WebSocketServer&, bool, bool)
{
    return R"({"type":"STATE_FULL","data":{}})";
}
std::vector<std::string> buildStateDeltas(WebSocketServer&)
{
    return {};
}
std::string buildTelemetry(WebSocketServer&)
{
    return R"({"type":"telemetry"})";
}
void startBroadcastThread(WebSocketServer&) {}
void endBroadcastThread(WebSocketServer&) {}
void pushToBroadcastThread(WebSocketServer&, const std::string&) {}
void wakeBroadcastThread(WebSocketServer&) {}
void requestTelemetry(WebSocketServer&) noexcept {}
#endif
} // namespace quelto::websocket
