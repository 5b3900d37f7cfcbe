/*
 * Manages the life of the link between server and instrument: it fills the server's slots, posts
 * their work to the message thread, marks cached lists as stale and reports audio device changes.
 * One timer serves two purposes, first polling for the standalone device manager and later
 * delaying the report of a change. Teardown empties the slots before the liveness token is
 * invalidated.
 */
#include "bindings/WebSocketController.h"

#include "engine/instruments/SoundPackDownloader.h"

#include "server/WebSocketServer.h"

WebSocketController::WebSocketController(InstrumentParts partsToUse, WebSocketServer& serverToUse)
    : parts(std::move(partsToUse)), server(serverToUse)
{
    // The device manager may not exist yet, so the timer keeps looking until the listener can be
    // attached.
    startTimer(devicePollMs);
}

WebSocketController::~WebSocketController()
{
    stopTimer();
    // The pointer is tested again because the manager may have gone since the listener was
    // attached.
    if (gStandaloneDeviceManager != nullptr && deviceListenerAttached)
        gStandaloneDeviceManager->removeChangeListener(this);
    server.clearCallbacks();
    alive.invalidate(); // steps still queued find the controller gone
}

void WebSocketController::attachCallbacks()
{
    registerMixerCallbacks();
    registerInstrumentCallbacks();
    registerSessionCallbacks();
    registerExportCallbacks();
    registerFXCallbacks();
    registerEngineCallbacks();
    registerDataFetchCallbacks();
    server.setupAudioHandler();
    // Every slot is filled before any other thread may read one.
    server.callbacksAttached.store(true, std::memory_order_release);
}

void WebSocketController::post(std::function<void()> step)
{
    quelto::postToMessageThread(alive.token(), std::move(step));
}

void WebSocketController::invalidateSceneList()
{
    // A zero time makes the entry count as expired; the old list stays in place until the next
    // getter replaces it.
    const std::lock_guard lock(cacheMutex);
    sceneListCacheTimeMs = 0;
}

void WebSocketController::invalidatePlayers()
{
    const std::lock_guard lock(cacheMutex);
    playersCacheTimeMs = 0;
}

void WebSocketController::invalidateJamLists()
{
    const std::lock_guard lock(cacheMutex);
    jamListCacheTimeMs = trashJamListCacheTimeMs = 0;
}

void WebSocketController::timerCallback()
{
    if (!deviceListenerAttached && gStandaloneDeviceManager != nullptr)
    {
        gStandaloneDeviceManager->addChangeListener(this);
        deviceListenerAttached = true;
    }
    if (deviceChangePending)
    {
        deviceChangePending = false;
        {
            // The lock ends before the broadcast: std::mutex is not recursive, so a getter called
            // from there on this thread could not take it again.
            const std::lock_guard lock(cacheMutex);
            deviceInfoCacheTimeMs = 0;
        }
        server.broadcastAudioDeviceInfo();
    }
    // With the listener attached and nothing pending, polling has no more use; the next device
    // change starts the timer again.
    if (deviceListenerAttached && !deviceChangePending)
        stopTimer();
}

void WebSocketController::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == nullptr || source != gStandaloneDeviceManager)
        return;
    // A burst of changes gives one report, a second after its first change.
    deviceChangePending = true;
    // A running timer is not restarted, or a steady stream of changes would keep pushing the
    // report back.
    if (!isTimerRunning())
        startTimer(deviceReportDelayMs);
}

// The effect family's bindings come with the effects themselves.
