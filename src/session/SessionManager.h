#pragma once

#include "core/MessageThread.h"
#include "core/Riff.h"
#include "core/WorkerGroup.h"
#include "session/DiskWriter.h"
#include "session/RiffPersistence.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <vector>

class RiffBufferCache;

// The instrument's work on disk outside the audio itself: which jam is open, the jam folders under
// Documents/Quelto with their metadata and trash, the jam lists, the scene commands on the active scene, the
// section lengths, and the riff persistence and loading of the open jam. Owns the disk thread.
//
// Threads: jam, player and scene operations on the message thread; the lists, the jam name and the lengths
// from any thread; persistence from the message thread and the short-lived persistence workers.
class SessionManager
{
public:
    SessionManager();
    // Waits for the persistence workers, then lets the disk thread finish the queued saves within its bound.
    ~SessionManager();

    // Documents/Quelto: the folder that holds the jams.
    static juce::File rootFolder();

    // The disk thread: every file the session writes goes through it, in order; exports go through its export
    // thread.
    DiskWriter& getDiskWriter() noexcept { return diskWriter; }

    // --- The open jam
    // Opens the named jam, creating its folder; the empty name closes the jam. Refuses (returns false,
    // changes nothing) a name that is not a plain folder name or is reserved.
    bool setJamName(const juce::String& name);
    juce::String getJamName() const;
    juce::String getJamPath() const;
    // Whether `name` is a jam that exists (a plain, unreserved name with a folder).
    bool jamExists(const juce::String& name) const;
    // Names that are never jams: the folders the instrument keeps beside them.
    static bool isReservedName(const juce::String& name);

    // --- Jams (message thread)
    bool createJam(const juce::String& name, const juce::String& emoji);
    bool renameJam(const juce::String& jamId, const juce::String& newName);
    bool trashJam(const juce::String& jamId);
    bool restoreJam(const juce::String& jamId);
    bool updateJamEmoji(const juce::String& jamId, const juce::String& emoji);
    juce::Array<juce::var> getJamList() const;
    juce::Array<juce::var> getTrashJamList() const;

    // --- Players of the open jam (message thread)
    void syncJamPlayers();
    void loadJamPlayers(const juce::String& name);

    // --- Studio scenes (message thread)
    void loadScene(const juce::String& sceneId);
    void saveScene(const juce::String& sceneName);
    void deleteScene(const juce::String& sceneId);
    // The settings as the state held them when the active scene last met it (at start-up, when it was
    // loaded): what has changed since is the active scene's own. Set by the processor and the scene binding.
    void noteSettingsTaken(juce::var settings) { settingsTaken = std::move(settings); }
    const juce::var& getSettingsTaken() const noexcept { return settingsTaken; }

    // --- Section lengths (any thread)
    void initializeActiveLengths(const std::vector<float>& lengths);
    std::vector<float> getActiveLengths() const;
    void setActiveLengths(const std::vector<float>& lengths);

    // --- Persistence. Capture fixes the jam folder when it captures (`getJamPath` then) and passes it, so a
    // late save lands in the jam the riff was made in; the forms without it use the open jam.
    void syncRiffToDisk(const Riff& riff);
    void syncRiffToDisk(const Riff& riff, const juce::String& jamDir);
    void saveSingleRiffManifest(const Riff& riff);
    void saveSingleRiffManifest(const Riff& riff, const juce::String& jamDir);
    void deleteRiffFiles(const juce::Uuid& riffId);
    void loadManifestMetadata(RiffHistory& history);
    // Parses off the message thread, then appends on it and calls `onDone`. A load overtaken by a later
    // load or by a change of jam is dropped, `onDone` included.
    void loadManifestMetadataAsync(RiffHistory& history, std::function<void()> onDone);
    void scheduleAudioLoading(RiffHistory& history, const juce::Uuid& requestedId);
    void prioritiseRiff(const juce::Uuid& riffId, RiffHistory& history);
    void evictIfNeeded(RiffHistory& history);

    // Runs `work` on a short-lived thread that the session manager waits for and joins before it stops the
    // disk thread, so work that queues saves or posts results never outlives it (the off-thread manifest
    // parse of a jam load runs here). Without a thread to be had, the work runs on the caller's thread.
    void launchPersistenceWorker(std::function<void()> work);
    // Waits until every save started so far is on disk (workers finished, disk queue run), at most
    // `timeoutMs`; returns whether it all finished. Message thread.
    bool flushPendingSaves(int timeoutMs);

    // The primary instance's cache, which must outlive the session manager. Attaching installs the check
    // that keeps the cache from releasing audio that is not yet whole on disk.
    void attachRiffBufferCache(RiffBufferCache* cache);
    RiffBufferCache* getRiffBufferCache() const noexcept { return riffBufferCache; }

    // --- Loading internals, shared with the loading functions
    quelto::riff_persistence::DurableLayers& durableLayers() noexcept { return durable; }
    std::weak_ptr<void> livenessToken() const { return liveness.token(); }
    // Which slots of a riff have arrived since its load began; message thread.
    uint32_t& arrivedSlots(const juce::Uuid& riffId) { return slotArrivals[riffId]; }
    // Riffs whose priority reads are on the way, which background loading must not put back; message thread.
    std::set<juce::Uuid>& prioritisedRiffs() noexcept { return prioritised; }

    std::function<void(juce::Uuid)> riffLoadedCallback;

private:
    juce::File jamFolder(const juce::String& name) const;
    juce::Array<juce::var> listJams(const juce::File& folder, bool excludeReserved) const;
    quelto::riff_persistence::SessionContext context();
    void waitForWorkers();

    juce::var settingsTaken; // message thread
    std::vector<float> activeLengths{8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};
    mutable juce::SpinLock activeLengthsLock;
    juce::String jamName;
    mutable juce::SpinLock jamNameLock;
    std::atomic<uint64_t> loadGeneration{0};
    quelto::riff_persistence::DurableLayers durable;
    quelto::riff_persistence::SaveLedger ledger; // disk thread only
    std::map<juce::Uuid, uint32_t> slotArrivals;

    quelto::WorkerGroup workers; // the persistence workers

    std::set<juce::Uuid> prioritised; // riffs with priority reads on the way; message thread

    quelto::Liveness liveness;

public:
    DiskWriter diskWriter; // destroyed first: its thread stops before anything it may touch
    // Set through `attachRiffBufferCache`; null in a secondary instance.
    RiffBufferCache* riffBufferCache = nullptr;
};
