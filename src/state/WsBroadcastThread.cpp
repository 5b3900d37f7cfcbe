/*
 * Runs the background loop that moves telemetry, state deltas and queued texts to the clients.
 * Other threads hand in texts through push(), which fills a ring guarded by queueMutex and wakes
 * the loop; run() then calls serviceOnce(), which builds what is due and empties the ring. All
 * contact with the server goes through the Host's functions and shared flags.
 */
#include "state/WsBroadcastThread.h"

#include "core/QueltoAudioState.h"
#include "core/QueltoLogger.h"
#include "platform/ThreadPriority.h"

#include <cmath>

namespace
{
constexpr float levelThreshold = 0.005f;
constexpr double playheadThresholdBeats = 0.001;
} // namespace

WsBroadcastThread::WsBroadcastThread(Host hostToUse) : juce::Thread("WsBroadcast"), host(std::move(hostToUse))
{
}

WsBroadcastThread::~WsBroadcastThread()
{
    finish();
}

// The exit flag is set before the signal; the other way round the loop could wake, see no flag and
// wait again. There is no time limit, since run() uses this object's members and must have ended
// before they go.
void WsBroadcastThread::finish()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    while (!waitForThreadToExit(stopLogMs))
        QueltoLogger::log("WebSocket", "Still waiting for the broadcast thread to end");
}

void WsBroadcastThread::push(const std::string& text)
{
    std::string copy = text; // copied outside the lock, so producers hold it only to publish
    {
        const std::lock_guard lock(queueMutex);
        // One slot stays free, so that head == tail can only mean empty. With 4 slots, head 0 and
        // tail 3, next is 0 and the ring counts as full with 3 texts.
        const size_t next = (tail + 1) % ringSlots;
        if (next == head)
        {
            textsLost.store(true);
            return;
        }
        ring[tail] = std::move(copy);
        tail = next;
    }
    wakeEvent.signal();
}

bool WsBroadcastThread::pop(std::string& text)
{
    const std::lock_guard lock(queueMutex);
    if (head == tail)
        return false;
    text = std::move(ring[head]);
    ring[head] = {};
    head = (head + 1) % ringSlots;
    return true;
}

void WsBroadcastThread::run()
{
    quelto::platform::setCurrentThreadToUtilityPriority();
    while (!threadShouldExit())
    {
        // The timeout lets periodic work run even when nobody signals.
        wakeEvent.wait(waitMs);
        if (threadShouldExit())
            break;
        serviceOnce();
    }
}

void WsBroadcastThread::serviceOnce()
{
    // The getter slots are still being filled until the bindings open the server.
    const bool attached = host.callbacksAttached->load(std::memory_order_acquire);
    const uint32_t now = host.nowMs();
    if (attached)
    {
        serviceTelemetry();
        serviceForcedDeltas(now);
    }
    // Needs only the audio state, so it also runs before the getters are attached.
    logTempoOverrides();
    if (attached)
        servicePeriodicDeltas(now);
    // Comes after the delta passes, so any text they push leaves in the same wake.
    drainQueue();
    host.drainAllClients();
}

bool WsBroadcastThread::telemetryMoved(double playhead, uint64_t capture) const
{
    const auto& state = *host.state;
    const auto moved = [](float a, float b) { return std::abs(a - b) > levelThreshold; };
    if (moved(state.masterLevels[0].load(), snapshot.master[0]) ||
        moved(state.masterLevels[1].load(), snapshot.master[1]) ||
        std::abs(playhead - snapshot.playhead) > playheadThresholdBeats || capture != snapshot.capture)
        return true;
    for (size_t p = 0; p < QueltoAudioState::numPlayers; ++p)
    {
        if (!state.playerSlotActive[p].load())
            continue;
        for (size_t i = 0; i < QueltoAudioState::numInputSlots; ++i)
            if (moved(state.inputLevels[p][i].load(), snapshot.inputs[p][i]))
                return true;
    }
    return false;
}

void WsBroadcastThread::serviceTelemetry()
{
    if (!telemetryPending.exchange(false, std::memory_order_acq_rel))
        return;
    const auto& state = *host.state;
    const double playhead = state.playhead.load();
    const uint64_t capture = host.capturePosition(1);
    if (!telemetryMoved(playhead, capture))
        return;
    snapshot.master[0] = state.masterLevels[0].load();
    snapshot.master[1] = state.masterLevels[1].load();
    snapshot.playhead = playhead;
    snapshot.capture = capture;
    for (size_t p = 0; p < QueltoAudioState::numPlayers; ++p)
        if (state.playerSlotActive[p].load())
            for (size_t i = 0; i < QueltoAudioState::numInputSlots; ++i)
                snapshot.inputs[p][i] = state.inputLevels[p][i].load();
    // Straight onto the clients' queues, droppable: a slow client loses telemetry before anything else.
    host.enqueueToClients(host.buildTelemetry(), true);
}

void WsBroadcastThread::serviceForcedDeltas(uint32_t now)
{
    // Cleared before the deltas are built, so a request raised meanwhile stays set for a later
    // wake.
    if (!host.deltaPending->exchange(false))
        return;
    if (now - *host.lastDeltaMs < forcedPassSpacingMs)
    {
        host.deltaPending->store(true); // retried at a later wake
        return;
    }
    *host.lastDeltaMs = now;
    for (const auto& message : host.buildDeltas())
        host.broadcastJson(message);
}

void WsBroadcastThread::logTempoOverrides()
{
    const auto& state = *host.state;
    const int count = state.hostOverrideCount.load(std::memory_order_acquire);
    // Several overrides between two wakes share one line: a count going from 3 to 5 logs 2
    // overrides with the latest tempo values.
    if (count == lastLoggedOverrideCount)
        return;
    QueltoLogger::log("Tempo", "Host override " + juce::String(state.hostOverrideFromBpm.load(), 2) + " -> " +
                                   juce::String(state.hostOverrideToBpm.load(), 2) + " BPM (" +
                                   juce::String(count - lastLoggedOverrideCount) + " override(s), " +
                                   juce::String(state.tempoSnapBackCount.load()) +
                                   " snap-back(s) after cooldown this session)");
    lastLoggedOverrideCount = count;
}

void WsBroadcastThread::servicePeriodicDeltas(uint32_t now)
{
    // Only the primary instance publishes on its own; the others answer forced passes only.
    if (!host.serverUp->load() || now - lastPeriodicDeltaMs < periodicPassSpacingMs)
        return;
    lastPeriodicDeltaMs = now;
    // A tempo adopted from the host or Link counts as published by this pass.
    host.state->tempoAdoptedFlag.exchange(false);
    host.broadcastStateDelta();
}

// Queued texts are not droppable, unlike telemetry. A loss noted before the getters are attached
// stays marked until a full state can be built, which then follows the surviving texts.
void WsBroadcastThread::drainQueue()
{
    std::string text;
    while (pop(text))
        host.enqueueToClients(text, false);
    // A dropped text may have been a state delta that no later pass repeats: the fingerprints already
    // hold its values. A full state puts every client back in step.
    if (host.callbacksAttached->load(std::memory_order_acquire) && textsLost.exchange(false))
        host.enqueueToClients(host.buildFullState(), false);
}
