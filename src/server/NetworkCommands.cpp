#include "server/NetworkCommands.h"

#include "core/MessageThread.h"
#include "core/QueltoAudioState.h"
#include "server/ClientText.h"
#include "server/JsonNumbers.h"

#include <set>
#include <string_view>

namespace quelto::websocket
{
namespace
{
// The continuous controls and the connection greeting: too frequent to log.
const std::set<std::string_view> kUnloggedCommandTypes{"FX_PAD",
                                                       "SET_INPUT_FX_STATE",
                                                       "SET_INPUT_FX_PARAM",
                                                       "SET_DRUM_FX_STATE",
                                                       "SET_DRUM_FX_PARAM",
                                                       "SET_VOLUME",
                                                       "SET_GAIN",
                                                       "MUTE_CHANNEL",
                                                       "SOLO_CHANNEL",
                                                       "MOD_KNOB",
                                                       "SAVE_INPUT_FX_PARAMS",
                                                       "PLAYER_CONNECTED"};

constexpr int loggedFrameChars = 2000;
constexpr int loggedMalformedChars = 200; // text that is not even JSON

uint64_t capturePositionOf(const ServerAccess& access, int player)
{
    if (!isBufferedPlayer(player) || !access.getCapturePosition)
        return 0;
    return access.getCapturePosition(player);
}

// The capture position is read now, when the frame arrives; the recording starts or ends there.
void handleFirstLoop(const ServerAccess& access, const WebCommand& command, int player, bool starting)
{
    if (!isBufferedPlayer(player))
        return;
    const auto position = capturePositionOf(access, player);
    const auto& slot = starting ? access.onStartFirstLoopRecord : access.onStopFirstLoopRecord;
    if (slot)
        slot(player, position, command.timestamp);
}

// Posted tasks reach bindings only while the server that posted them runs.
std::weak_ptr<void> tokenOf(const ServerAccess& access)
{
    return access.server->liveToken();
}

void handleSetLengths(const ServerAccess& access, const juce::var& json)
{
    std::vector<float> lengths;
    if (const auto* list = json.getProperty("lengths", {}).getArray())
        for (const auto& element : *list)
            lengths.push_back(json::toFloat(element));
    quelto::postToMessageThread(tokenOf(access), [slot = access.onSetLengths, lengths = std::move(lengths)] {
        if (slot)
            slot(lengths);
    });
}

void handleTriggerSection(const ServerAccess& access, const WebCommand& command, int player)
{
    const float bars = command.bars > 0.0f ? command.bars : command.value;
    const auto position = capturePositionOf(access, player);
    if (position == 0)
        return access.server->broadcastError(2051, "ERR_BUFFER_EMPTY", juce::String(command.reqId));
    quelto::postToMessageThread(tokenOf(access), [slot = access.onTriggerSection, bars, player, position,
                                                  timestamp = command.timestamp] {
        if (slot)
            slot(bars, player, position, timestamp);
    });
}

void logReceived(const ServerAccess& access, mg_connection* connection, const juce::String& text)
{
    const int clientId = access.server->clientIdFor(connection);
    access.server->clientLog.log("Received (client #" +
                                 (clientId >= 0 ? juce::String(clientId) : juce::String("?")) +
                                 "): " + forLog(text, loggedFrameChars));
}
} // namespace

ServerAccess ServerAccess::of(WebSocketServer& server)
{
    return {&server,
            server.state,
            server.getCapturePosition,
            server.onTriggerSection,
            server.onStartFirstLoopRecord,
            server.onStopFirstLoopRecord,
            server.onSetLengths};
}

std::optional<ParsedFrame> parseFrame(const char* data, size_t length, ClientLogBudget& clientLog)
{
    const auto decoded = decodeUtf8(data, length);
    if (!decoded.has_value())
    {
        clientLog.log("Received malformed JSON: (" + juce::String((juce::int64)length) +
                      " bytes that are not UTF-8)");
        return std::nullopt;
    }
    ParsedFrame frame{*decoded, {}, {}};
    // A number that the parser cannot read safely (nineteen integer digits, a ten-digit exponent) makes the
    // frame as unreadable as broken JSON.
    if (!util::jsonNumbersAreReadable(frame.text) || juce::JSON::parse(frame.text, frame.json).failed())
    {
        clientLog.log("Received malformed JSON: " + forLog(frame.text, loggedMalformedChars));
        return std::nullopt;
    }
    if (frame.json.isObject())
        frame.type = json::toText(frame.json.getProperty("type", {}));
    return frame;
}

bool parseAndHandleWsData(ServerAccess access, mg_connection* connection, const ParsedFrame& frame,
                          WebCommand& command)
{
    const auto& type = frame.type;
    if (type.empty())
        return true;
    if (!kUnloggedCommandTypes.contains(type))
        logReceived(access, connection, frame.text);
    parseCommandFields(frame.json, command);
    access.state->lastRemoteCommandMs.store(juce::Time::getMillisecondCounter());

    const int player = command.playerId == -1 ? 1 : command.playerId;
    if (type == "START_FIRST_LOOP_RECORD" || type == "STOP_FIRST_LOOP_RECORD")
    {
        handleFirstLoop(access, command, player, type == "START_FIRST_LOOP_RECORD");
        return true;
    }
    if (type == "SET_LENGTHS" && access.onSetLengths)
    {
        handleSetLengths(access, frame.json);
        return true;
    }
    if (type == "TRIGGER_SECTION")
    {
        handleTriggerSection(access, command, player);
        return true;
    }
    if (type == "FX_PAD" && access.server->onFxPad)
    {
        access.server->onFxPad(command.index, command.active, command.x, command.y, player);
        return true;
    }
    return false;
}
} // namespace quelto::websocket
