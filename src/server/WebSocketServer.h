#pragma once

#include "core/MessageThread.h"
#include "server/ClientConnection.h"
#include "server/ClientLog.h"
#include "server/ServerCallbacks.h"
#include "server/WebCommand.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct QueltoAudioState;
struct mg_connection;
class WsBroadcastThread;

namespace quelto::net
{
class AdbReverseBridge;
}

// The instrument's control server: HTTP for the browser client, layer audio and the log, and a WebSocket
// at "/ws" through which clients send commands and receive the state. One per plug-in instance, held by
// value in the processor. The first instance binds 3456 and is the primary; a later one takes the next
// free port, serves the page, and turns WebSockets away because nothing fills its slots.
//
// Threads: start, stop, clearCallbacks and setupAudioHandler on the message thread. The handle* operations
// run on the embedded server's worker threads. Broadcasts may be called from the threads each one names.
class WebSocketServer : public ServerCallbacks
{
public:
    explicit WebSocketServer(QueltoAudioState& state);
    ~WebSocketServer();
    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

    // Binds the first free port from `port` to `port + retries` and starts the threads. Returns the bound
    // port, or 0 when none could be bound; returns `port` unchanged when already running.
    int start(int port, int retries);
    // Stops everything that start started; posted commands are dropped from here on. Safe to repeat.
    void stop();
    // Clears callbacksAttached and empties every slot.
    void clearCallbacks();
    // Lets "/audio" serve the files of the jam that is open at request time (needs the getJamPath slot).
    void setupAudioHandler();

    // --- Broadcasts to every client (texts go through the broadcast thread's queue when it exists).
    void broadcastJson(const std::string& text); // message thread, broadcast thread
    void broadcastState();                       // message thread; held within 200 ms of a command
    void broadcastStateDelta();                  // broadcast thread; held within 200 ms of a command
    void forceBroadcast();                       // message thread: a delta pass soon, not held
    void requestTelemetryBroadcast() noexcept;   // audio thread: stores one flag
    void broadcastAudioDeviceInfo();             // message thread
    void broadcastPlayerJoined(int playerId);    // message thread
    void broadcastError(int code, const juce::String& msg, const juce::String& reqId); // any thread
    void broadcastUsbStatus(); // message thread, USB bridge thread
    juce::String getUsbAddress() const;
    bool isUsbUnauthorized() const;
    std::string buildTelemetryJson(); // broadcast thread

    // --- Client queues (broadcast thread, except enqueueToClients, which any thread may call).
    void enqueueToClients(const std::string& text, bool droppable);
    void drainAllClients();
    void forceDisconnectClient(const std::shared_ptr<ClientConnection>& client);
    int clientIdFor(const mg_connection* connection) const;
    int numClients() const;

    // --- The "/ws" route, called by the embedded server on its worker threads.
    bool handleWsConnect(const mg_connection* connection);
    void handleWsReady(mg_connection* connection);
    bool handleWsData(mg_connection* connection, int bits, const char* data, size_t length);
    void handleWsClose(const mg_connection* connection);
    // The embedded server's notice that a connection of any kind has ended, on its worker thread.
    void handleConnectionEnd(const mg_connection* connection);

    // Runs one posted command on the message thread.
    void dispatch(const WebCommand& command);

    QueltoAudioState* state = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> callbacksAttached{false};
    std::atomic<int> lastHistoryRevision{-1};
    std::map<std::string, std::string> topicJsonCache;      // broadcast thread: last text per topic
    std::map<std::string, uint64_t> lastTopicFingerprints_; // broadcast thread: change memory

    struct Private;
    std::unique_ptr<Private> impl;
    std::unique_ptr<WsBroadcastThread> broadcastThread;
    std::unique_ptr<quelto::net::AdbReverseBridge> adbBridge;
    // Every command posted to the message thread carries this token; stop invalidates them all. Any thread.
    std::weak_ptr<void> liveToken() const;
    std::atomic<bool> serverUp{false}; // whether the first port tried was the one bound (the primary)

    mutable std::mutex clientsMutex;
    std::vector<std::shared_ptr<ClientConnection>> clients;
    ClientWriters writers;
    std::atomic<int> nextClientId{1};
    quelto::websocket::ClientLogBudget clientLog; // the log lines that clients cause
    std::atomic<int> dispatchBacklog{0};
    std::atomic<bool> backlogWarned{false};
    uint32_t lastDeltaMs = 0; // broadcast thread
    std::atomic<bool> deltaPending{false};
    // WebSockets from their accepted handshake to their close, listed or not. A handshake that fails after
    // it was accepted gets no close notice: its place is given back when its connection ends, or taken
    // over when the same connection asks again.
    std::mutex socketsMutex;
    int openSockets = 0;
    std::set<const mg_connection*> unconfirmedSockets;

private:
    static constexpr int maxOpenSockets = 24;

    // Workers take tokens while the message thread may be stopping the server.
    mutable std::mutex aliveMutex;
    quelto::Liveness aliveToken;

    bool tryStartOn(int port, int firstPort, bool withIpv6Loopback);
    void handleWsReadyInner(mg_connection* connection);
    void handleWsDataInner(mg_connection* connection, const char* data, size_t length);
    void postToMessageThread(WebCommand command);
    void broadcastTopic(const juce::String& topic, const juce::var& data);
    bool heldAfterCommand() const;
};

// Moves the calling thread into the system's utility class of threads. Any thread, once.
void setThreadToUtilityPriority();
