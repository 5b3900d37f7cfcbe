#pragma once

#include "bindings/InstrumentParts.h"
#include "core/MessageThread.h"
#include "core/StandaloneDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class SessionManager;
class WebSocketServer;
namespace quelto
{
class SoundPackDownloader;
}

// Joins the control server to the rest of the instrument: fills the server's command and getter slots with
// the operations of the engine, capture and storage, keeps short caches for the slow getters and reports
// changes of the standalone audio device. Only the primary instance has one.
//
// Threads: construction, attachCallbacks, the timer, the change callback and destruction on the message
// thread. Each binding runs on the thread that invokes its slot; the getters may run on several threads at
// once. Steps that bindings post to the message thread carry the controller's liveness token.
class WebSocketController : public juce::ChangeListener, public juce::Timer
{
public:
    static constexpr int devicePollMs = 500;
    static constexpr int deviceReportDelayMs = 1000;
    // A cached value is served again while it is younger than its life.
    static constexpr juce::int64 sceneListLifeMs = 5000;
    static constexpr juce::int64 playersLifeMs = 2000;
    static constexpr juce::int64 deviceInfoLifeMs = 5000;
    // The jam lists are read from every jam's folder, and the broadcast thread asks for them on every delta
    // pass: uncached, a client that made thousands of jams would keep it busy and hold up everyone's
    // telemetry.
    static constexpr juce::int64 jamListLifeMs = 2000;

    WebSocketController(InstrumentParts parts, WebSocketServer& server);
    ~WebSocketController() override;
    WebSocketController(const WebSocketController&) = delete;
    WebSocketController& operator=(const WebSocketController&) = delete;

    // Fills every slot and then opens the server to clients. Once, on the message thread.
    void attachCallbacks();

    // Copies the kick ducker's settings into their mirror in the state record. Message thread.
    void syncDuckMirror();
    // Copy the drum machine's kit and history, and the multisamplers' patches, into the state. Message
    // thread.
    void syncDrumMirror();
    void syncMultiMirror();
    // Publishes the drum machine's wanted kit at once and loads it in a later turn of the message thread,
    // once for all the kit changes made before then. Message thread.
    void drumKitChanged();

    // The next getStudioScenes or getPlayers call rebuilds its list. Any thread.
    void invalidateSceneList();
    void invalidatePlayers();
    // The next getJamList or getTrashJamList call reads the jam folders again. Any thread.
    void invalidateJamLists();

    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

private:
    void registerMixerCallbacks();
    void registerInstrumentCallbacks();
    void registerExportCallbacks();
    void createDrumMachine();
    void downloadSoundPack();
    void registerSessionCallbacks();
    void registerFXCallbacks();
    void registerEngineCallbacks();
    void registerDataFetchCallbacks();

    // Runs `step` on the message thread in a later turn, unless the controller is gone by then.
    void post(std::function<void()> step);

    // The jam, scene and player steps that several bindings share; message thread.
    void createJam(const juce::String& name, const juce::String& emoji);
    void loadJam(const juce::String& name);
    void loadScene(SessionManager& manager, const juce::String& id);
    void updatePlayerColour(int player, const juce::String& colour);

    // With `cacheMutex` held: the cached list while it is young and not empty, else a fresh one kept.
    static juce::Array<juce::var> cachedList(juce::Array<juce::var>& cache, juce::int64& storedMs,
                                             juce::int64 lifeMs,
                                             const std::function<juce::Array<juce::var>()>& build);
    juce::Array<juce::var> studioScenes();
    juce::Array<juce::var> players();
    juce::Array<juce::var> jamList(bool inTrash);
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> audioDeviceInfo();

    InstrumentParts parts;
    WebSocketServer& server;
    bool deviceListenerAttached = false;
    bool deviceChangePending = false;

    // The caches are shared by the message thread, the server's workers and the broadcast thread.
    std::mutex cacheMutex;
    juce::Array<juce::var> sceneListCache;
    juce::int64 sceneListCacheTimeMs = 0;
    juce::Array<juce::var> playersCache;
    juce::int64 playersCacheTimeMs = 0;
    juce::Array<juce::var> jamListCache, trashJamListCache;
    juce::int64 jamListCacheTimeMs = 0, trashJamListCacheTimeMs = 0;
    juce::ReferenceCountedObjectPtr<juce::DynamicObject> deviceInfoCache;
    juce::int64 deviceInfoCacheTimeMs = 0;

    std::unique_ptr<quelto::SoundPackDownloader> soundPack;
    // The newest patch request for each multisampler (synth, bass); message thread.
    std::array<uint64_t, 2> patchRequests{};
    // A load of the drum machine's wanted kit is posted and has not run yet; message thread.
    bool drumKitLoadPending = false;
    quelto::Liveness alive;
};
