#include "server/WebSocketServer.h"

#include "core/QueltoLogger.h"
#include "platform/Network.h"
#include "platform/ThreadPriority.h"
#include "server/AdbReverseBridge.h"
#include "server/ClientConnection.h"
#include "server/ServerPrivate.h"
#include "server/StatePublication.h"

#include <civetweb.h>

namespace
{
// Each open WebSocket holds one worker of the embedded server for its whole life, so the pool is larger
// than the number of sockets allowed; the rest keeps HTTP answering.
constexpr const char* numWorkerThreads = "32";
// A write that cannot go out for this long fails, and the client is disconnected.
constexpr const char* writeTimeoutMs = "15000";
constexpr const char* websocketTimeoutMs = "300000";

void log(const juce::String& message)
{
    QueltoLogger::log("WebSocket", message);
}

// Every IPv4 address, for the band's phones, and the IPv6 loopback, because "localhost" may be looked up
// as ::1 first and not every tool then tries 127.0.0.1.
std::string listeningPorts(int port, bool withIpv6Loopback)
{
    const auto number = std::to_string(port);
    return withIpv6Loopback ? number + ",[::1]:" + number : number;
}

// Every connection's end, handed to the server that the embedded server was started for.
void connectionEnded(const mg_connection* connection)
{
    const auto* civet = static_cast<const CivetServer*>(mg_get_user_data(mg_get_context(connection)));
    if (civet != nullptr && civet->getUserContext() != nullptr)
        static_cast<WebSocketServer*>(const_cast<void*>(civet->getUserContext()))
            ->handleConnectionEnd(connection);
}
} // namespace

CivetLibraryUse::CivetLibraryUse()
{
    mg_init_library(0);
}
CivetLibraryUse::~CivetLibraryUse()
{
    mg_exit_library();
}

WebSocketServer::WebSocketServer(QueltoAudioState& state_) : state(&state_) {}

WebSocketServer::~WebSocketServer()
{
    stop();
    if (impl != nullptr)
        impl->civet.reset();
    impl.reset();
}

int WebSocketServer::start(int port, int retries)
{
    if (running.load(std::memory_order_acquire))
        return port;
    const bool withIpv6Loopback = quelto::platform::hasIpv6Loopback();
    if (!withIpv6Loopback)
        log("This host has no IPv6 loopback: localhost reaches the server only where it is looked up as "
            "127.0.0.1");
    const int lastPort = std::max(port, port + retries);
    for (int candidate = port; retries >= 0 && candidate <= lastPort; ++candidate)
        if (tryStartOn(candidate, port, withIpv6Loopback))
            return candidate;
    log("Exhausted all port retries. Server failed to start.");
    return 0;
}

bool WebSocketServer::tryStartOn(int port, int firstPort, bool withIpv6Loopback)
{
    try
    {
        auto attempt = std::make_unique<Private>(*this);
        const auto ports = listeningPorts(port, withIpv6Loopback);
        const std::vector<std::string> options{"listening_ports",
                                               ports,
                                               "num_threads",
                                               numWorkerThreads,
                                               "enable_websocket_ping_pong",
                                               "yes",
                                               "websocket_timeout_ms",
                                               websocketTimeoutMs,
                                               "request_timeout_ms",
                                               writeTimeoutMs};
        CivetCallbacks callbacks;
        callbacks.connection_close = connectionEnded;
        attempt->civet = std::make_unique<CivetServer>(options, &callbacks, this);
        attempt->civet->addWebSocketHandler("/ws", attempt->wsHandler);
        attempt->civet->addHandler("/audio", attempt->audioHandler);
        attempt->civet->addHandler("/log", attempt->audioHandler);
        attempt->civet->addHandler("**", attempt->staticHandler);
        impl = std::move(attempt);
        serverUp.store(port == firstPort, std::memory_order_release);
        quelto::websocket::startBroadcastThread(*this);
        adbBridge = std::make_unique<quelto::net::AdbReverseBridge>();
        adbBridge->start(port, [this] { broadcastUsbStatus(); });
        running.store(true, std::memory_order_release);
        log("Server started successfully on port " + juce::String(port));
        return true;
    }
    catch (const std::exception& e)
    {
        log("Failed to start on port " + juce::String(port) + ": " + e.what());
        adbBridge.reset();
        quelto::websocket::endBroadcastThread(*this);
        broadcastThread.reset();
        if (impl != nullptr)
            impl->civet.reset();
        impl.reset();
        return false;
    }
}

void WebSocketServer::stop()
{
    if (!running.exchange(false, std::memory_order_acq_rel))
        return;
    callbacksAttached.store(false, std::memory_order_release);
    {
        const std::lock_guard lock(aliveMutex);
        aliveToken.invalidate();
    }
    // The bridge's thread ends here, but the object stays until the workers have ended: a full state built
    // for a client still reads its address.
    if (adbBridge != nullptr)
        adbBridge->stop();
    // Nothing writes queued texts from here on; the thread object stays until the workers have ended,
    // because a worker may still hand it a text.
    quelto::websocket::endBroadcastThread(*this);
    if (impl != nullptr && impl->civet != nullptr)
        impl->civet.reset();
    broadcastThread.reset();
    adbBridge.reset();
    clearCallbacks();
    {
        const std::lock_guard lock(clientsMutex);
        for (auto& client : clients)
            client->stopWriting();
        clients.clear();
    }
    writers.joinAll();
    {
        const std::lock_guard lock(socketsMutex);
        openSockets = 0;
        unconfirmedSockets.clear();
    }
    log("Server stopped");
}

std::weak_ptr<void> WebSocketServer::liveToken() const
{
    const std::lock_guard lock(aliveMutex);
    return aliveToken.token();
}

void WebSocketServer::clearCallbacks()
{
    callbacksAttached.store(false, std::memory_order_release);
    clearAllSlots();
}

void WebSocketServer::setupAudioHandler()
{
    if (impl == nullptr || !getJamPath)
        return;
    impl->audioHandler.setJamFolderProvider(getJamPath);
}

void setThreadToUtilityPriority()
{
    quelto::platform::setCurrentThreadToUtilityPriority();
}
