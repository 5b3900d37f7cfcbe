#pragma once

#include "server/WebCommand.h"
#include "server/WebSocketServer.h"

#include <functional>
#include <optional>
#include <string>

struct QueltoAudioState;
struct mg_connection;

namespace quelto::websocket
{
// What the command layer on a worker thread may use of the server, built for each frame.
struct ServerAccess
{
    WebSocketServer* server = nullptr;
    QueltoAudioState* state = nullptr;
    const std::function<uint64_t(int)>& getCapturePosition;
    const std::function<void(float, int, uint64_t, double)>& onTriggerSection;
    const std::function<void(int, uint64_t, double)>& onStartFirstLoopRecord;
    const std::function<void(int, uint64_t, double)>& onStopFirstLoopRecord;
    const std::function<void(std::vector<float>)>& onSetLengths;

    static ServerAccess of(WebSocketServer& server);
};

// One command frame: its text, the JSON value it holds and the value's "type" (empty for anything but an
// object with a type).
struct ParsedFrame
{
    juce::String text;
    juce::var json;
    std::string type;
};

// Decodes and parses one text frame; nothing, with a log line, when it is not UTF-8 JSON. Any thread.
std::optional<ParsedFrame> parseFrame(const char* data, size_t length, ClientLogBudget& clientLog);

// Fills `command` from a parsed frame, stamps the time of the last client command and handles the commands
// that must be timed on arrival: the first-loop anchors, the section trigger, the loop lengths and the
// effect pads. Returns true when the frame is finished here, false when the caller must dispatch `command`
// on the message thread. Runs on a worker thread; never blocks.
bool parseAndHandleWsData(ServerAccess access, mg_connection* connection, const ParsedFrame& frame,
                          WebCommand& command);

// Players whose retrospective buffers exist, counted from 1.
constexpr bool isBufferedPlayer(int player)
{
    return player >= 1 && player <= 6;
}
} // namespace quelto::websocket
