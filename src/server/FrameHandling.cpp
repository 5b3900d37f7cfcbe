#include "server/WebSocketServer.h"

#include "core/QueltoAudioState.h"
#include "core/QueltoLogger.h"
#include "server/AdbReverseBridge.h"
#include "server/ClientConnection.h"
#include "server/ClientText.h"
#include "server/CommandDispatcher.h"
#include "server/NetworkCommands.h"
#include "server/RiffReplies.h"
#include "server/StatePublication.h"

#include <civetweb.h>

namespace
{
// Commands are small; a frame beyond this is not a command, and parsing it would tie up a worker.
constexpr size_t maxFrameBytes = 1 << 20;
constexpr int backlogWarning = 32;
constexpr int backlogCleared = 8;
constexpr double slowCommandSeconds = 0.05;
constexpr int loggedUserAgentChars = 40;

void log(const juce::String& message)
{
    QueltoLogger::log("WebSocket", message);
}

void writeFrame(mg_connection* connection, const std::string& text)
{
    mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

// Only whole text or binary messages carry commands; control frames and fragments are not parsed.
bool isWholeDataFrame(int bits)
{
    const int opcode = bits & 0x0f;
    const bool final = (bits & 0x80) != 0;
    return final && (opcode == MG_WEBSOCKET_OPCODE_TEXT || opcode == MG_WEBSOCKET_OPCODE_BINARY);
}

juce::String userAgentOf(const mg_request_info& info)
{
    for (int i = 0; i < info.num_headers; ++i)
        if (juce::String(info.http_headers[i].name).equalsIgnoreCase("User-Agent"))
            return quelto::websocket::decodeUtf8(info.http_headers[i].value,
                                                 std::strlen(info.http_headers[i].value))
                .value_or(juce::String());
    return {};
}
} // namespace

bool WebSocketServer::handleWsConnect(const mg_connection* connection)
{
    if (!running.load(std::memory_order_acquire))
        return false;
    const std::lock_guard lock(socketsMutex);
    if (unconfirmedSockets.contains(connection))
        return true;
    if (openSockets >= maxOpenSockets)
    {
        clientLog.log("Refused a WebSocket: " + juce::String(maxOpenSockets) + " are open");
        return false;
    }
    ++openSockets;
    unconfirmedSockets.insert(connection);
    return true;
}

void WebSocketServer::handleConnectionEnd(const mg_connection* connection)
{
    const std::lock_guard lock(socketsMutex);
    if (unconfirmedSockets.erase(connection) > 0)
        openSockets = std::max(0, openSockets - 1);
}

void WebSocketServer::handleWsReady(mg_connection* connection)
{
    {
        const std::lock_guard lock(socketsMutex);
        unconfirmedSockets.erase(connection);
    }
    try
    {
        handleWsReadyInner(connection);
    }
    catch (const std::exception& e)
    {
        clientLog.log(juce::String("Exception in handleWsReady: ") + e.what());
    }
    catch (...)
    {
        clientLog.log("Unknown exception in handleWsReady (frame dropped)");
    }
}

void WebSocketServer::handleWsReadyInner(mg_connection* connection)
{
    if (!running.load(std::memory_order_acquire))
        return;
    if (!callbacksAttached.load(std::memory_order_acquire))
    {
        mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, "", 0);
        return;
    }
    auto client = std::make_shared<ClientConnection>(connection, nextClientId.fetch_add(1));
    if (!writers.start(client))
    {
        mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, "", 0);
        return;
    }
    juce::String address, userAgent;
    if (const auto* info = mg_get_request_info(connection))
    {
        address = info->remote_addr;
        userAgent = userAgentOf(*info);
    }
    // Listed before the state is built, so that no delta built meanwhile passes it by; the queue holds
    // everything back until the full state is in front.
    {
        const std::lock_guard lock(clientsMutex);
        clients.push_back(client);
    }
    std::string text;
    bool peaksSkipped = false;
    try
    {
        text = quelto::websocket::buildClientFullState(*this, &peaksSkipped);
    }
    catch (...)
    {
        client->stopWriting();
        const std::lock_guard lock(clientsMutex);
        std::erase(clients, client);
        throw;
    }
    const auto bytes = text.size();
    client->setFirstState(std::move(text));
    client->requestWrite();
    clientLog.log("Client connected and ready (client #" + juce::String(client->clientId) +
                  ", ip=" + address + ", initial state " + juce::String((juce::int64)bytes) + " bytes" +
                  (peaksSkipped ? " [peaks skipped]" : "") +
                  (userAgent.isNotEmpty() ? ", UA: " + quelto::websocket::forLog(
                                                           userAgent.substring(0, loggedUserAgentChars), 1024)
                                          : juce::String()) +
                  ")");
}

bool WebSocketServer::handleWsData(mg_connection* connection, int bits, const char* data, size_t length)
{
    if (!isWholeDataFrame(bits))
        return true;
    try
    {
        handleWsDataInner(connection, data, length);
    }
    catch (const std::exception& e)
    {
        clientLog.log(juce::String("Exception in handleWsData: ") + e.what());
    }
    catch (...)
    {
        clientLog.log("Unknown exception in handleWsData (frame dropped)");
    }
    return true;
}

void WebSocketServer::handleWsDataInner(mg_connection* connection, const char* data, size_t length)
{
    if (!running.load(std::memory_order_acquire) || !callbacksAttached.load(std::memory_order_acquire))
        return;
    thread_local bool qosSet = false;
    if (!qosSet)
    {
        setThreadToUtilityPriority();
        qosSet = true;
    }
    if (data == nullptr || length == 0)
        return;
    if (length > maxFrameBytes)
    {
        clientLog.log("Dropped a frame of " + juce::String((juce::int64)length) + " bytes");
        return;
    }
    const auto frame = quelto::websocket::parseFrame(data, length, clientLog);
    if (!frame.has_value() || frame->type.empty())
        return;
    if (frame->type == "GET_RIFF_PEAKS" && getRiffWaveformPeaks)
        return writeFrame(connection,
                          quelto::websocket::buildRiffPeaksReply(frame->json, getRiffWaveformPeaks));
    if (frame->type == "GET_RIFF_PAGE" && withRiffs)
        return writeFrame(connection, quelto::websocket::buildRiffPageReply(frame->json, withRiffs));
    WebCommand command;
    if (quelto::websocket::parseAndHandleWsData(quelto::websocket::ServerAccess::of(*this), connection,
                                                *frame, command))
        return;
    postToMessageThread(std::move(command));
}

void WebSocketServer::postToMessageThread(WebCommand command)
{
    const int backlog = dispatchBacklog.load();
    if (backlog > backlogWarning && !backlogWarned.exchange(true))
        log("Message-thread dispatch backlog: " + juce::String(backlog) +
            " pending commands — UI thread falling behind");
    ++dispatchBacklog;
    quelto::postToMessageThread(liveToken(), [this, command = std::move(command)] {
        if (dispatchBacklog.fetch_sub(1) <= backlogCleared && backlogWarned.exchange(false))
            log("Dispatch backlog cleared");
        dispatch(command);
    });
}

void WebSocketServer::dispatch(const WebCommand& command)
{
    const auto started = juce::Time::getHighResolutionTicks();
    try
    {
        if (command.type == "GET_AUDIO_DEVICE_INFO")
            broadcastJson(quelto::websocket::buildFullState(*this, true, false));
        else if (command.type == "GET_NETWORK_ADDRESS")
        {
            if (getNetworkAddress)
                broadcastTopic("networkAddress", getNetworkAddress());
            broadcastUsbStatus();
            if (adbBridge != nullptr)
                adbBridge->triggerPoll();
        }
        else
            quelto::websocket::dispatchCommand(*this, command);
    }
    catch (const std::exception& e)
    {
        clientLog.log("Exception dispatching " + quelto::websocket::typeForLog(command.type) + ": " +
                      e.what());
        return;
    }
    catch (...)
    {
        clientLog.log("Unknown exception dispatching " + quelto::websocket::typeForLog(command.type));
        return;
    }
    const double elapsed =
        juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - started);
    if (elapsed > slowCommandSeconds)
        clientLog.log("Slow command " + quelto::websocket::typeForLog(command.type) + ": " +
                      juce::String(elapsed * 1000.0, 1) + "ms");
}

void WebSocketServer::handleWsClose(const mg_connection* connection)
{
    int clientId = -1;
    std::vector<std::shared_ptr<ClientConnection>> closing;
    {
        const std::lock_guard lock(clientsMutex);
        for (auto& client : clients)
            if (client->connection == connection)
            {
                if (clientId < 0)
                    clientId = client->clientId;
                closing.push_back(client);
            }
        std::erase_if(clients, [connection](const auto& client) { return client->connection == connection; });
    }
    // The embedded server reuses this connection's record for the next client: wait for any write in
    // progress, and let none begin after this.
    for (auto& client : closing)
        client->close();
    {
        const std::lock_guard lock(socketsMutex);
        openSockets = std::max(0, openSockets - 1);
    }
    clientLog.log("Client disconnected (client #" + juce::String(clientId) + ")");
}
