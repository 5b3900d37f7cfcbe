#pragma once

#include "core/QueltoAudioState.h"
#include "server/WebSocketServer.h"
#include "support/LogCapture.h"

#include "WsTestClient.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A started server whose bindings count as attached. Until a broadcast thread exists the fixture drains
// the client queues itself, as that thread would.
class RunningServer
{
public:
    explicit RunningServer(int port = 3456, bool attach = true) : server(state)
    {
        boundPort = server.start(port, 20);
        if (attach)
            server.callbacksAttached.store(true, std::memory_order_release);
        if (server.broadcastThread == nullptr)
            drainer = std::thread([this] {
                while (!stopping)
                {
                    if (server.running.load())
                        server.drainAllClients();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
    }
    ~RunningServer() { stop(); }

    void stop()
    {
        stopping = true;
        if (drainer.joinable())
            drainer.join();
        server.stop();
    }

    QueltoAudioState state;
    WebSocketServer server;
    int boundPort = 0;

private:
    std::atomic<bool> stopping{false};
    std::thread drainer;
};
