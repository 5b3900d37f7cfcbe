/*
 * Turns state and events into JSON messages and moves them towards the clients. broadcastJson is
 * the common way out: it hands the text to the broadcast thread when there is one, and otherwise
 * puts it straight into the client queues. drainAllClients then wakes the writers, resends the
 * full state where messages were lost, and drops clients that failed or stalled. The client list
 * is shared under clientsMutex, and the queueing and draining loops work on a copy of it.
 */
#include "server/WebSocketServer.h"

#include "core/QueltoAudioState.h"
#include "core/QueltoLogger.h"
#include "server/AdbReverseBridge.h"
#include "server/ClientConnection.h"
#include "server/StatePublication.h"
#include "state/Json.h"

#include <civetweb.h>

namespace
{
// A command noted at 1000 ms holds state broadcasts back up to 1199 ms; at 1200 ms they pass
// again.
constexpr uint32_t holdAfterCommandMs = 200;
// The log line in drainAllClients states this limit as text, so the two must be changed together.
constexpr uint32_t stalledClientMs = 15000;
// A client listed for less than this may not have entered its read loop yet, where the embedded server
// can only be asked to close a connection from another thread.
constexpr uint32_t settledClientMs = 1000;

using quelto::state::json::Object;

void log(const juce::String& message)
{
    QueltoLogger::log("WebSocket", message);
}
} // namespace

void WebSocketServer::broadcastJson(const std::string& text)
{
    if (broadcastThread != nullptr)
        quelto::websocket::pushToBroadcastThread(*this, text);
    else
        enqueueToClients(text, false);
}

bool WebSocketServer::heldAfterCommand() const
{
    // A stored 0 counts as no command. The unsigned difference stays right when the counter wraps:
    // from 4294967200 to 54 it is 150 ms, which is still held.
    const uint32_t last = state->lastRemoteCommandMs.load();
    return last != 0 && juce::Time::getMillisecondCounter() - last < holdAfterCommandMs;
}

void WebSocketServer::broadcastState()
{
    if (running.load(std::memory_order_acquire) && !heldAfterCommand())
        broadcastJson(quelto::websocket::buildFullState(*this, false, false));
}

void WebSocketServer::broadcastStateDelta()
{
    if (!running.load(std::memory_order_acquire) || heldAfterCommand())
        return;
    for (const auto& message : quelto::websocket::buildStateDeltas(*this))
        broadcastJson(message);
}

void WebSocketServer::forceBroadcast()
{
    if (!running.load(std::memory_order_acquire))
        return;
    // Nothing is sent here, and the hold after a command is not checked. The flag is set before
    // the wake, so that the woken thread finds it set.
    deltaPending.store(true);
    if (broadcastThread != nullptr)
        quelto::websocket::wakeBroadcastThread(*this);
}

void WebSocketServer::requestTelemetryBroadcast() noexcept
{
    if (running.load(std::memory_order_acquire) && broadcastThread != nullptr)
        quelto::websocket::requestTelemetry(*this);
}

void WebSocketServer::broadcastAudioDeviceInfo()
{
    if (!getAudioDeviceInfo)
        return;
    const auto info = getAudioDeviceInfo();
    if (info == nullptr)
        return;
    broadcastJson(quelto::state::json::message("AUDIO_DEVICE_INFO_UPDATE", juce::var(info.get())));
}

void WebSocketServer::broadcastPlayerJoined(int playerId)
{
    broadcastJson(
        quelto::state::json::write(Object().add("type", "PLAYER_JOINED").add("playerId", playerId)));
}

void WebSocketServer::broadcastError(int code, const juce::String& msg, const juce::String& reqId)
{
    Object message;
    message.add("type", "ERROR").add("code", code).add("msg", msg);
    // The key is left out, not sent empty, when the error answers no particular request.
    if (reqId.isNotEmpty())
        message.add("reqId", reqId);
    broadcastJson(quelto::state::json::write(message));
}

void WebSocketServer::broadcastTopic(const juce::String& topic, const juce::var& data)
{
    broadcastJson(
        quelto::state::json::message("STATE_DELTA", Object().add("topic", topic).add("data", data)));
}

void WebSocketServer::broadcastUsbStatus()
{
    if (!running.load(std::memory_order_acquire))
        return;
    broadcastTopic("usbAddress", getUsbAddress());
    broadcastTopic("usbUnauthorized", isUsbUnauthorized());
}

juce::String WebSocketServer::getUsbAddress() const
{
    return adbBridge != nullptr ? juce::String(adbBridge->getUsbAddress()) : juce::String();
}

bool WebSocketServer::isUsbUnauthorized() const
{
    return adbBridge != nullptr && adbBridge->isUnauthorized();
}

std::string WebSocketServer::buildTelemetryJson()
{
    return quelto::websocket::buildTelemetry(*this);
}

// --- Client queues

void WebSocketServer::enqueueToClients(const std::string& text, bool droppable)
{
    std::vector<std::shared_ptr<ClientConnection>> snapshot;
    {
        const std::lock_guard lock(clientsMutex);
        snapshot = clients;
    }
    for (const auto& client : snapshot)
        client->enqueue(text, droppable);
}

void WebSocketServer::drainAllClients()
{
    // The copy keeps the clients alive during the loop and leaves clientsMutex free, which
    // forceDisconnectClient takes itself.
    std::vector<std::shared_ptr<ClientConnection>> snapshot;
    {
        const std::lock_guard lock(clientsMutex);
        snapshot = clients;
    }
    for (const auto& client : snapshot)
    {
        // The queue is replaced before the writer is woken, so that the wake leads it to the full
        // state and not to the leftovers of an overflow.
        if (client->takeLostStateMessages())
            client->replaceQueueWith(quelto::websocket::buildClientFullState(*this));
        client->requestWrite();
        // Writing happens on the client's own thread, so a failure seen here may come from an
        // earlier wake. For the stall check the shorter wait counts: a last write 60 s ago with a
        // text queued 2 s ago gives 2 s, which is no stall.
        if (client->takeWriteFailure())
            forceDisconnectClient(client);
        else if (client->isOpen() && client->isStalled(juce::Time::getMillisecondCounter(), stalledClientMs))
        {
            log("Stalled client force-disconnected (write blocked >15s)");
            forceDisconnectClient(client);
        }
    }
}

void WebSocketServer::forceDisconnectClient(const std::shared_ptr<ClientConnection>& client)
{
    // A write to this client may still be blocked on its socket: the close notice waits for it, not this.
    client->stopWriting();
    const std::lock_guard lock(clientsMutex);
    // Looked up before the erase, which would remove the entry that this test needs.
    const bool listed = std::find(clients.begin(), clients.end(), client) != clients.end();
    std::erase_if(clients, [&](const auto& other) { return other->connection == client->connection; });
    // While the client is listed its close notice has not run, so the connection is still this client's.
    // The embedded server only sets a flag here; the worker that serves the socket closes it.
    if (listed && juce::Time::getMillisecondCounter() - client->listedMs >= settledClientMs)
        mg_close_connection(client->connection);
}

int WebSocketServer::clientIdFor(const mg_connection* connection) const
{
    const std::lock_guard lock(clientsMutex);
    for (const auto& client : clients)
        if (client->connection == connection)
            return client->clientId;
    // Also the answer for a client that forceDisconnectClient has already taken off the list.
    return -1;
}

int WebSocketServer::numClients() const
{
    const std::lock_guard lock(clientsMutex);
    return (int)clients.size();
}
