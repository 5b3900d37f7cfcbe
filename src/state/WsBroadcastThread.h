#pragma once

#include "server/WebSocketServer.h"
#include "state/StateSerializer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct QueltoAudioState;

// The one thread of a server that writes to its WebSocket clients. Every broadcast goes through its queue;
// it paces telemetry and state deltas, logs host tempo overrides and drives the socket writes. It wakes
// when signalled and at least every 33 ms.
//
// Threads: push and wake from any thread; telemetryPending from the audio thread (a store, nothing more);
// everything else on the thread itself.
class WsBroadcastThread : public juce::Thread
{
public:
    static constexpr int waitMs = 33;
    static constexpr uint32_t forcedPassSpacingMs = 150;
    static constexpr uint32_t periodicPassSpacingMs = 100;
    static constexpr size_t ringSlots = 128; // one always stays free: 127 texts wait at most
    static constexpr int stopLogMs = 2000;   // a stop that takes longer is logged, and waited for

    // What the thread needs of its server, handed in so that tests can drive a pass with their own clock.
    struct Host
    {
        QueltoAudioState* state = nullptr;
        std::atomic<bool>* callbacksAttached = nullptr;
        std::atomic<bool>* deltaPending = nullptr;
        uint32_t* lastDeltaMs = nullptr; // the forced pass's spacing, kept by the server
        std::atomic<bool>* serverUp = nullptr;
        std::function<uint64_t(int player)> capturePosition; // 0 without the getter
        std::function<std::string()> buildTelemetry;
        std::function<std::vector<std::string>()> buildDeltas; // not held after client commands
        std::function<std::string()> buildFullState;           // after texts were lost to a full queue
        std::function<void(const std::string&)> broadcastJson;
        std::function<void()> broadcastStateDelta; // the periodic pass, held after client commands
        std::function<void(const std::string&, bool droppable)> enqueueToClients;
        std::function<void()> drainAllClients;
        std::function<uint32_t()> nowMs;
    };

    explicit WsBroadcastThread(WebSocketServer& server) : WsBroadcastThread(hostFor(server)) {}
    explicit WsBroadcastThread(Host host);
    ~WsBroadcastThread() override;

    // Queues a text for every client and wakes the thread. When 127 texts wait it is dropped, and the
    // clients receive a fresh full state once the queue has drained, so that no state change is lost.
    void push(const std::string& text);
    void wake() { wakeEvent.signal(); }

    // One wake's work: telemetry, forced deltas, tempo log, periodic deltas, queue drain, socket writes.
    void serviceOnce();

    // Asks the thread to exit and waits until it has, however long that takes: a thread ended by force in
    // the middle of a pass could leave a lock held for good.
    void finish();

    std::atomic<bool> telemetryPending{false};

private:
    static Host hostFor(WebSocketServer& server);

    void run() override;
    void serviceTelemetry();
    bool telemetryMoved(double playhead, uint64_t capture) const;
    void serviceForcedDeltas(uint32_t now);
    void logTempoOverrides();
    void servicePeriodicDeltas(uint32_t now);
    void drainQueue();
    bool pop(std::string& text);

    Host host;
    juce::WaitableEvent wakeEvent; // auto-reset

    std::mutex queueMutex;
    std::array<std::string, ringSlots> ring;
    size_t head = 0, tail = 0; // guarded by queueMutex
    std::atomic<bool> textsLost{false};

    uint32_t lastPeriodicDeltaMs = 0;
    int lastLoggedOverrideCount = 0;

    // The values of the last telemetry message sent.
    struct Snapshot
    {
        float master[2]{};
        double playhead = -1.0;
        uint64_t capture = 0;
        float inputs[6][4]{};
    } snapshot;
};

inline WsBroadcastThread::Host WsBroadcastThread::hostFor(WebSocketServer& server)
{
    Host host;
    host.state = server.state;
    host.callbacksAttached = &server.callbacksAttached;
    host.deltaPending = &server.deltaPending;
    host.lastDeltaMs = &server.lastDeltaMs;
    host.serverUp = &server.serverUp;
    host.capturePosition = [&server](int player) -> uint64_t {
        return server.getCapturePosition ? server.getCapturePosition(player) : 0;
    };
    host.buildTelemetry = [&server] { return server.buildTelemetryJson(); };
    host.buildDeltas = [&server] {
        return StateSerializer::buildStateDeltaMessages(server, *server.state, server.topicJsonCache,
                                                        server.lastHistoryRevision);
    };
    host.buildFullState = [&server] { return StateSerializer::buildClientStateJson(server); };
    host.broadcastJson = [&server](const std::string& text) { server.broadcastJson(text); };
    host.broadcastStateDelta = [&server] { server.broadcastStateDelta(); };
    host.enqueueToClients = [&server](const std::string& text, bool droppable) {
        server.enqueueToClients(text, droppable);
    };
    host.drainAllClients = [&server] { server.drainAllClients(); };
    host.nowMs = [] { return juce::Time::getMillisecondCounter(); };
    return host;
}
