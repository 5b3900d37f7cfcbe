#pragma once

#include "core/Riff.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class DiskWriter;
class RiffBufferCache;
class SessionManager;

// A riff on disk: one JSON manifest in the jam folder plus one FLAC file per layer slot in the jam's layer
// store. Layers are written before the manifest and the manifest before the index names them, all on the
// disk thread, so a manifest never names a layer that is not whole on disk.
namespace quelto::riff_persistence
{
// The manifest form of a riff, a snapshot taken on the caller's thread; the disk thread works only on it.
struct RiffManifestData : RiffMetadata
{
    // When the snapshot was taken, in the order of all snapshots and deletions of the process: a snapshot
    // that reaches the disk after a newer one (or after the riff's deletion) is dropped.
    uint64_t sequence = 0;
};

// A new number in the order of snapshots and deletions. Any thread.
uint64_t nextSaveSequence() noexcept;

// What the disk thread has applied per riff, so that a save queued late never overwrites a newer manifest
// nor brings back a deleted riff. Disk thread only.
class SaveLedger
{
public:
    // Whether a snapshot of that sequence may still be written; records it when it may.
    bool admitWrite(const juce::String& jamDir, const juce::Uuid& riffId, uint64_t sequence);
    void recordDeletion(const juce::String& jamDir, const juce::Uuid& riffId, uint64_t sequence);

private:
    struct Applied
    {
        uint64_t sequence = 0;
        bool deleted = false;
    };
    std::map<juce::String, Applied> applied; // by jam folder and riff id
};

// What is known to be whole on disk: layer files written and read back, found valid or read from, and the
// layer ids of each riff's last manifest written or read. The riff buffer cache releases a riff's audio only
// when all of it is here. Any thread.
class DurableLayers
{
public:
    void add(const juce::File& file);
    bool contains(const juce::File& file) const;
    // A jam folder that moved (renamed or trashed) holds none of its files where they were.
    void forgetFolder(const juce::File& folder);
    void noteManifest(const juce::Uuid& riffId, const std::vector<juce::String>& layerIds);
    void forgetRiff(const juce::Uuid& riffId);
    // Every slot of the riff that holds audio is in its last manifest and in a file known whole.
    bool holdsRiff(const Riff& riff, const juce::String& jamDir) const;

private:
    mutable std::mutex mutex;
    std::set<juce::String> paths;
    std::map<juce::Uuid, std::vector<juce::String>> manifests;
};

juce::File manifestFile(const juce::String& jamDir, const juce::Uuid& riffId);
// How the log names a riff: its name, or its id when it has none.
juce::String logName(const juce::String& name, const juce::Uuid& riffId);

// Queues the FLAC writes of the riff's slots that hold audio. The store files already there are kept when
// they read back as whole FLAC streams; the test runs on the disk thread, in order with the other jobs.
void syncRiffToDisk(const Riff& riff, const juce::String& jamDir, DiskWriter& writer,
                    DurableLayers* durable = nullptr);
RiffManifestData buildManifestData(const Riff& riff);
// Writes the manifest safely (temporary file, check, sync, rename), then updates the index and touches the
// jam folder. A manifest that names a layer missing from the store, or that cannot be written, is not
// written and leaves the index alone; the failure is logged. Returns whether the manifest was written.
// Disk thread.
bool writeManifestData(const RiffManifestData& data, const juce::String& jamDir);
juce::var manifestToJson(const RiffManifestData& data);
// Reads one riff object of a manifest; false when it is not an object or declares no layers.
bool riffFromManifestJson(const juce::var& json, Riff& riff, bool legacySessionFile);

// Deletes the riff's manifest and older-layout files and drops it from the index, on the disk thread in
// order with its saves.
void deleteRiffFiles(const juce::Uuid& riffId, const juce::String& jamDir, DiskWriter& writer,
                     SaveLedger* ledger = nullptr);
std::vector<Riff> parseManifestMetadata(const juce::String& jamDir);
void loadManifestMetadata(RiffHistory& history, const juce::String& jamDir);

// What the session manager hands to the loading functions.
struct SessionContext
{
    juce::String jamDir;
    DiskWriter* writer = nullptr;
    RiffBufferCache* cache = nullptr;
    SessionManager* manager = nullptr;
};

// Min(max(layers, ids, layer bars, peaks), 8): the slots read for a riff.
int slotCountOf(const Riff& riff);
void scheduleAudioLoading(RiffHistory& history, const juce::Uuid& requestedId, const SessionContext& context);
void prioritiseRiff(const juce::Uuid& riffId, RiffHistory& history, const SessionContext& context);
} // namespace quelto::riff_persistence
