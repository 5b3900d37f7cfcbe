#pragma once

#include "state/WsBroadcastThread.h"

#include <string>
#include <vector>

class WebSocketServer;

// The server's entry to the state publication: the messages it builds and the broadcast thread that
// paces them. Kept in one place so that the server's own code names each step once.
namespace quelto::websocket
{
// A "STATE_FULL" text; `full` adds the device settings, `omitPeaks` leaves out the waveform peaks.
std::string buildFullState(WebSocketServer& server, bool full, bool omitPeaks);
// The full state that brings one client in step, without waveform peaks when it would be too large.
std::string buildClientFullState(WebSocketServer& server, bool* peaksSkipped = nullptr);
// The "STATE_DELTA" texts of the topics that changed since the last pass, in topic order.
std::vector<std::string> buildStateDeltas(WebSocketServer& server);
std::string buildTelemetry(WebSocketServer& server);

// The broadcast thread of `server`, while WebSocketServer::broadcastThread holds one.
void startBroadcastThread(WebSocketServer& server);
void endBroadcastThread(WebSocketServer& server); // returns once it stopped; the object stays
void pushToBroadcastThread(WebSocketServer& server, const std::string& text);
void wakeBroadcastThread(WebSocketServer& server);
void requestTelemetry(WebSocketServer& server) noexcept;
} // namespace quelto::websocket
