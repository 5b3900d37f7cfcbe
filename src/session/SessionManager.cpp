/*
 * Keeps jams as folders below one root folder, and saves and loads their riffs, players and the
 * studio scenes. Jam operations turn a name into a folder through `jamFolder`, whose empty result
 * means the name is refused. Saves are snapshots taken on the caller's thread and queued on
 * `diskWriter`, where `ledger` drops stale ones and `durable` records what reached the disk. Loads
 * wait for those queued saves, parse the manifests, and in the asynchronous form hand the riffs
 * over on the message thread if `loadGeneration` has not moved on. Renaming or trashing a jam
 * first flushes workers and saves, because queued jobs carry the folder's path.
 */
#include "session/SessionManager.h"

#include "core/Files.h"
#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "core/scene/StudioScene.h"
#include "platform/FileTimes.h"
#include "platform/Folders.h"
#include "platform/FreedMemory.h"
#include "platform/SafeFile.h"
#include "platform/ThreadPriority.h"
#include "session/LayerIdentity.h"
#include "session/RiffBufferCache.h"

#include <algorithm>
#include <chrono>

namespace
{
constexpr int jsonDecimals = 15;
// The whole time a rename or a trashing waits for workers and saves together; past it the move is
// refused.
constexpr int jamMoveFlushTimeoutMs = 10000;
// After this wait a load goes ahead with the manifests that are on disk by then.
constexpr int manifestLoadWaitMs = 10000;
// A temporary file older than this belongs to a save that was killed, not to one under way.
constexpr double staleTemporaryMinutes = 10.0;
const char* const metaFileName = "meta.json";
const juce::String defaultJamEmoji = juce::String::fromUTF8("\xf0\x9f\x8e\xb8"); // guitar
const std::vector<float> defaultLengths{8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f};

void logSession(const juce::String& message)
{
    QueltoLogger::log("SessionManager", message);
}

// The result is always a JSON object: a missing, unreadable or non-object file gives a new empty
// one. Callers rely on this when they use `getDynamicObject()` without a null check.
juce::var readMeta(const juce::File& jam)
{
    const auto file = jam.getChildFile(metaFileName);
    if (file.existsAsFile())
        if (auto json = quelto::util::parseJson(file.loadFileAsString()); quelto::util::isJsonObject(json))
            return json;
    return juce::var(new juce::DynamicObject());
}

// Replaces the whole file. Callers therefore read the metadata first, set one property and write
// it all back, which keeps the other keys.
bool writeMeta(const juce::File& jam, const juce::var& meta)
{
    const auto result = quelto::platform::replaceFileSafely(jam.getChildFile(metaFileName),
                                                            juce::JSON::toString(meta, false, jsonDecimals));
    if (result.failed())
        logSession("Jam metadata not written: " + result.getErrorMessage());
    return result.wasOk();
}

juce::var jamPlayerToJson(const quelto::PlayerProfile& player)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("id", player.id);
    object->setProperty("name", player.name);
    object->setProperty("emoji", player.emoji);
    object->setProperty("color", player.color);
    juce::Array<juce::var> inputs;
    for (auto& input : player.assignedInputs)
        inputs.add(input);
    object->setProperty("assignedInputs", inputs);
    object->setProperty("fxParams", player.fxParams);
    return juce::var(object);
}

quelto::PlayerProfile jamPlayerFromJson(const juce::var& object)
{
    // A jam stores no section timing: the profile keeps its defaults for those.
    auto player = quelto::PlayerProfile::fromJson(object);
    const quelto::PlayerProfile defaults;
    player.beatsPerBar = defaults.beatsPerBar;
    player.nudgePct = defaults.nudgePct;
    return player;
}

// The folder name serves as both id and name, so renaming a jam changes its id.
juce::var jamListEntry(const juce::File& folder)
{
    auto* entry = new juce::DynamicObject();
    const auto name = folder.getFileName();
    entry->setProperty("id", name);
    entry->setProperty("name", name);
    const auto meta = readMeta(folder);
    if (meta.getDynamicObject()->hasProperty("players"))
        entry->setProperty("players", meta["players"]);
    const auto emoji = meta["emoji"].toString();
    // Only a missing key gives the default emoji; one stored as empty text stays empty.
    entry->setProperty("emoji", meta.getDynamicObject()->hasProperty("emoji") ? emoji : defaultJamEmoji);
    entry->setProperty("date", quelto::platform::birthTime(folder).formatted("%d %b %Y"));
    return juce::var(entry);
}
} // namespace

SessionManager::SessionManager() = default;

// Workers use this object directly, so they are waited for first. Invalidating `liveness`
// afterwards covers the handlers they have already posted to the message thread. Queued disk jobs
// still use `ledger` and `durable`, so those members have to outlive `diskWriter`.
SessionManager::~SessionManager()
{
    waitForWorkers();
    liveness.invalidate();
    // `diskWriter` is destroyed next and finishes the queued saves, within its bound, before its thread ends.
}

juce::File SessionManager::rootFolder()
{
    return quelto::platform::queltoDocumentsFolder();
}

bool SessionManager::isReservedName(const juce::String& name)
{
    static const juce::StringArray reserved{".trash", "StudioScenes", "Exports", "Logs",
                                            "drums",  "multisamples", "layers"};
    // The comparison ignores case, so "logs" is refused just like "Logs".
    return reserved.contains(name, true);
}

// Returns an empty `File` for a refused name. A folder that is returned need not exist; callers
// check that themselves.
juce::File SessionManager::jamFolder(const juce::String& name) const
{
    if (!quelto::util::isPlainName(name) || isReservedName(name))
        return {};
    return quelto::util::childNamed(rootFolder(), name);
}

// --- The open jam ----------------------------------------------------------------------------------------

bool SessionManager::setJamName(const juce::String& name)
{
    // An empty name means that no jam is open and stands for the root folder. A refused name
    // returns before anything changes, so the jam that was open stays open.
    const auto folder = name.isEmpty() ? rootFolder() : jamFolder(name);
    if (folder == juce::File())
        return false;
    if (!folder.isDirectory() && !folder.createDirectory())
        logSession("Cannot create the jam folder " + folder.getFullPathName());
    {
        // Other threads may ask for the name while it changes, and a `juce::String` may not be
        // read during an assignment, so both sides take the lock.
        const juce::SpinLock::ScopedLockType hold(jamNameLock);
        jamName = name;
    }
    ++loadGeneration; // a manifest load still on its way belongs to the jam that was open
    if (name.isNotEmpty())
        diskWriter.enqueueTask(
            [folder] {
                quelto::platform::removeStaleTemporaries(
                    folder, juce::RelativeTime::minutes(staleTemporaryMinutes), true);
            },
            DiskWriter::TaskKind::Cancellable);
    return true;
}

juce::String SessionManager::getJamName() const
{
    const juce::SpinLock::ScopedLockType hold(jamNameLock);
    return jamName;
}

// The path is worked out anew on each call. A job that has to stay with one jam takes the path
// once and keeps it, as the saves and the asynchronous load do.
juce::String SessionManager::getJamPath() const
{
    const auto name = getJamName();
    return (name.isEmpty() ? rootFolder() : quelto::util::childNamed(rootFolder(), name)).getFullPathName();
}

bool SessionManager::jamExists(const juce::String& name) const
{
    const auto folder = jamFolder(name);
    return folder != juce::File() && folder.isDirectory();
}

// --- Jams ------------------------------------------------------------------------------------------------

bool SessionManager::createJam(const juce::String& name, const juce::String& emoji)
{
    const auto folder = jamFolder(name);
    // Anything already at that path, even a plain file, makes the creation fail, so an existing
    // jam is never taken over.
    if (folder == juce::File() || folder.exists() || !folder.createDirectory())
        return false;
    // Without an emoji no metadata file is written, and the jam list shows the default one. A
    // failed write here is logged but does not undo the new jam.
    if (emoji.isNotEmpty())
    {
        auto meta = readMeta(folder);
        meta.getDynamicObject()->setProperty("emoji", quelto::PlayerProfile::shortened(emoji));
        writeMeta(folder, meta);
    }
    return true;
}

bool SessionManager::renameJam(const juce::String& jamId, const juce::String& newName)
{
    const auto from = jamFolder(jamId);
    const auto to = jamFolder(newName);
    if (from == juce::File() || to == juce::File() || !from.isDirectory() || to.exists())
        return false;
    // Queued saves hold the old path as text. If they ran after the move, they would look for the
    // jam where it no longer is.
    if (!flushPendingSaves(jamMoveFlushTimeoutMs))
    {
        logSession("Not renaming '" + jamId + "': its saves have not finished");
        return false;
    }
    if (!from.moveFileTo(to))
        return false;
    // Files known to be whole are remembered by path, and those paths are no longer valid.
    durable.forgetFolder(from);
    // `listJams` sorts by this time, so the renamed jam moves to the top of the list.
    to.setLastModificationTime(juce::Time::getCurrentTime());
    if (getJamName() == jamId)
    {
        // The open jam follows its folder; it is the same jam, so a load of it under way still counts.
        const juce::SpinLock::ScopedLockType hold(jamNameLock);
        jamName = newName;
    }
    return true;
}

bool SessionManager::trashJam(const juce::String& jamId)
{
    const auto jam = jamFolder(jamId);
    if (jam == juce::File() || !jam.isDirectory())
        return false;
    // As with a rename, the saves under way must land in the folder before it moves.
    if (!flushPendingSaves(jamMoveFlushTimeoutMs))
    {
        logSession("Not trashing '" + jamId + "': its saves have not finished");
        return false;
    }
    const auto trash = rootFolder().getChildFile(".trash");
    if (!trash.isDirectory() && !trash.createDirectory())
        return false;
    auto target = quelto::util::childNamed(trash, jamId);
    // A jam of the same name may already be in the trash. The second "Blue" then becomes "Blue_"
    // followed by the current time in milliseconds, and the first one is kept.
    if (target.exists())
        target = quelto::util::childNamed(trash, jamId + "_" + juce::String(juce::Time::currentTimeMillis()));
    if (!jam.moveFileTo(target))
        return false;
    durable.forgetFolder(jam);
    return true;
}

// The id is the folder's name in the trash. A jam that got a time suffix when trashed comes back
// with that suffix, and nothing is restored over an existing jam.
bool SessionManager::restoreJam(const juce::String& jamId)
{
    const auto to = jamFolder(jamId);
    if (to == juce::File() || to.exists())
        return false;
    const auto from = quelto::util::childNamed(rootFolder().getChildFile(".trash"), jamId);
    return from.isDirectory() && from.moveFileTo(to);
}

bool SessionManager::updateJamEmoji(const juce::String& jamId, const juce::String& emoji)
{
    const auto jam = jamFolder(jamId);
    if (jam == juce::File() || !jam.isDirectory())
        return false;
    auto meta = readMeta(jam);
    meta.getDynamicObject()->setProperty("emoji", quelto::PlayerProfile::shortened(emoji));
    if (!writeMeta(jam, meta))
        return false;
    // Writing the metadata is an edit of the jam, so the jam also moves up in the list.
    jam.setLastModificationTime(juce::Time::getCurrentTime());
    return true;
}

juce::Array<juce::var> SessionManager::listJams(const juce::File& folder, bool excludeReserved) const
{
    juce::Array<juce::var> entries;
    if (!folder.isDirectory())
        return entries;
    auto folders = folder.findChildFiles(juce::File::findDirectories, false, "*");
    // The times are read once, before sorting. This spares a file access per comparison and keeps
    // the order consistent if a folder is touched meanwhile.
    std::vector<std::pair<juce::int64, juce::File>> byTime;
    for (auto& jam : folders)
        if (quelto::util::isPlainName(jam.getFileName()) &&
            !(excludeReserved && isReservedName(jam.getFileName())))
            byTime.emplace_back(jam.getLastModificationTime().toMilliseconds(), jam);
    // Newest first; folders with equal times keep the order in which they were found.
    std::stable_sort(byTime.begin(), byTime.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (auto& [time, jam] : byTime)
        entries.add(jamListEntry(jam));
    return entries;
}

juce::Array<juce::var> SessionManager::getJamList() const
{
    return listJams(rootFolder(), true);
}

juce::Array<juce::var> SessionManager::getTrashJamList() const
{
    return listJams(rootFolder().getChildFile(".trash"), false);
}

// --- Players of the open jam -----------------------------------------------------------------------------

void SessionManager::syncJamPlayers()
{
    // Copies the active scene's players into the open jam's metadata, the opposite direction of
    // `loadJamPlayers`. Without an open jam it does nothing.
    const auto name = getJamName();
    const auto jam = jamFolder(name);
    if (name.isEmpty() || jam == juce::File() || !jam.isDirectory())
        return;
    const auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    // The player list in the jam is replaced as a whole, so a scene that was not really read must
    // not be copied over it.
    if (scene.origin() == quelto::StudioScene::Origin::TimedOut)
    {
        logSession("Not copying players into '" + name + "': the scene could not be read in time");
        return;
    }
    juce::Array<juce::var> players;
    for (auto& player : scene.players)
        players.add(jamPlayerToJson(player));
    auto meta = readMeta(jam);
    meta.getDynamicObject()->setProperty("players", players);
    writeMeta(jam, meta);
}

void SessionManager::loadJamPlayers(const juce::String& name)
{
    const auto jam = jamFolder(name);
    if (name.isEmpty() || jam == juce::File() || !jam.isDirectory())
        return;
    // Only the players of the active scene are exchanged; its other settings are loaded here and
    // saved again below.
    auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    scene.players.clear();
    const auto file = jam.getChildFile(metaFileName);
    if (file.existsAsFile())
        if (const auto meta = quelto::util::parseJson(file.loadFileAsString());
            quelto::util::isJsonObject(meta) && meta["players"].isArray())
            for (auto& player : *meta["players"].getArray())
                if (quelto::util::isJsonObject(player))
                    scene.players.push_back(jamPlayerFromJson(player));
    // A jam with no stored players, or with unreadable metadata, gets one player with the default
    // input, so the scene is not saved with an empty list.
    if (scene.players.empty())
    {
        quelto::PlayerProfile player;
        player.id = 1;
        player.name = "Player 1";
        player.color = "#57DEE3";
        player.emoji = defaultJamEmoji;
        player.assignedInputs = {quelto::defaultPlayerInputId()};
        scene.players.push_back(player);
    }
    logSession("Loaded jam '" + name + "' with " + juce::String(static_cast<int>(scene.players.size())) +
               " players");
    scene.save();
}

// --- Studio scenes ---------------------------------------------------------------------------------------

void SessionManager::loadScene(const juce::String& sceneId)
{
    // A name with no scene file would make the defaults active under that name: it changes nothing instead.
    if (!quelto::StudioScene::sceneFile(sceneId).existsAsFile())
    {
        logSession("No scene '" + sceneId + "' to load");
        return;
    }
    quelto::StudioScene::setActiveSceneId(sceneId);
    // The section lengths are the only part of the scene applied here; the other settings do not
    // reach the running audio state through this call.
    initializeActiveLengths(quelto::StudioScene::load(sceneId).activeLengths);
}

void SessionManager::saveScene(const juce::String& sceneName)
{
    if (!quelto::util::isPlainName(sceneName))
        return;
    // The new scene is a copy of the active one as stored, under the new id and name.
    auto scene = quelto::StudioScene::load(quelto::StudioScene::getActiveSceneId());
    if (scene.origin() == quelto::StudioScene::Origin::TimedOut)
    {
        logSession("Not saving scene '" + sceneName + "': the active scene could not be read in time");
        return;
    }
    scene.id = sceneName;
    scene.name = sceneName;
    // The active scene changes only once the file is written; after a failed save the previous one
    // stays active.
    if (scene.save())
        quelto::StudioScene::setActiveSceneId(sceneName);
}

void SessionManager::deleteScene(const juce::String& sceneId)
{
    if (!quelto::util::isPlainName(sceneId))
        return;
    // Asked before the deletion, while the active id still says which scene was in use.
    const bool wasActive = quelto::StudioScene::getActiveSceneId() == sceneId;
    quelto::StudioScene::deleteScene(sceneId);
    if (wasActive)
        quelto::StudioScene::setActiveSceneId("default");
}

// --- Section lengths -------------------------------------------------------------------------------------

void SessionManager::initializeActiveLengths(const std::vector<float>& lengths)
{
    // An empty list means the defaults, 8 down to 0.25. Otherwise the given lengths are sorted
    // from longest to shortest: {1, 8, 2} becomes {8, 2, 1}.
    auto sorted = lengths.empty() ? defaultLengths : lengths;
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    // Copying and sorting are done before the lock is taken, so the spin lock covers just a swap.
    // The old list is freed after the lock is released, because `sorted` is declared before
    // `hold`.
    const juce::SpinLock::ScopedLockType hold(activeLengthsLock);
    activeLengths.swap(sorted);
}

std::vector<float> SessionManager::getActiveLengths() const
{
    const juce::SpinLock::ScopedLockType hold(activeLengthsLock);
    return activeLengths;
}

// The scene stores the lengths as given, unsorted and possibly empty; `loadScene` sorts them or
// falls back to the defaults when it applies them again.
void SessionManager::setActiveLengths(const std::vector<float>& lengths)
{
    initializeActiveLengths(lengths);
    quelto::StudioScene::changeActiveScene([&](quelto::StudioScene& scene) {
        scene.activeLengths = lengths;
        return true;
    });
}

// --- Persistence -----------------------------------------------------------------------------------------

void SessionManager::syncRiffToDisk(const Riff& riff)
{
    syncRiffToDisk(riff, getJamPath());
}

// Queues the layer files only. Call it before `saveSingleRiffManifest` for the same riff, because
// a manifest that names a layer missing from the store is not written.
void SessionManager::syncRiffToDisk(const Riff& riff, const juce::String& jamDir)
{
    quelto::riff_persistence::syncRiffToDisk(riff, jamDir, diskWriter, &durable);
}

void SessionManager::saveSingleRiffManifest(const Riff& riff)
{
    saveSingleRiffManifest(riff, getJamPath());
}

void SessionManager::saveSingleRiffManifest(const Riff& riff, const juce::String& jamDir)
{
    // The snapshot is built in the capture, on the caller's thread, so later changes to the riff
    // do not reach this job. If snapshot 9 has been applied before snapshot 7 gets its turn, 7 is
    // refused.
    diskWriter.enqueueTask(
        [this, data = quelto::riff_persistence::buildManifestData(riff), jamDir] {
            // A snapshot older than one already written, or than the riff's deletion, is stale.
            if (!ledger.admitWrite(jamDir, data.id, data.sequence))
                return;
            // Noted only after a successful write: the cache may release a riff's audio on the
            // strength of this record.
            if (quelto::riff_persistence::writeManifestData(data, jamDir))
                durable.noteManifest(data.id, data.layerIds);
        },
        DiskWriter::TaskKind::Durable, quelto::riff_persistence::logName(riff.name, riff.id));
}

// The record is dropped at once, before the queued deletion runs, so the cache stops counting on
// files that are about to go. The ledger makes snapshots older than the deletion stale.
void SessionManager::deleteRiffFiles(const juce::Uuid& riffId)
{
    durable.forgetRiff(riffId);
    quelto::riff_persistence::deleteRiffFiles(riffId, getJamPath(), diskWriter, &ledger);
}

void SessionManager::loadManifestMetadata(RiffHistory& history)
{
    // Saves of this jam still queued are part of it.
    diskWriter.waitForSaves(manifestLoadWaitMs);
    auto riffs = quelto::riff_persistence::parseManifestMetadata(getJamPath());
    for (auto& riff : riffs)
    {
        // The ids are noted before the riff is moved into the history, since a moved-from riff may
        // no longer hold them.
        durable.noteManifest(riff.id, riff.layerIds);
        history.addRiff(std::move(riff));
    }
    // The revision is raised once for the whole load, not for each riff, and the history's lock is
    // held just for that.
    const juce::SpinLock::ScopedLockType hold(history.lock);
    history.bumpRevision();
}

// The blocking work runs on a worker, and the history is changed on the message thread. `history`
// must outlive the load. `onDone` is optional and is called only for a load that was not
// overtaken.
void SessionManager::loadManifestMetadataAsync(RiffHistory& history, std::function<void()> onDone)
{
    // Taking a new number overtakes a load still under way. If load 4 finishes after load 5 has
    // started, it finds 5 here and its riffs are dropped.
    const auto generation = ++loadGeneration;
    const auto jamDir = getJamPath();
    launchPersistenceWorker([this, &history, onDone = std::move(onDone), generation, jamDir]() mutable {
        quelto::platform::setCurrentThreadToUtilityPriority();
        diskWriter.waitForSaves(manifestLoadWaitMs); // saves of this jam still queued are part of it
        // Held by a shared pointer so that copies of the posted handler share one list, from which
        // the riffs can still be moved.
        auto riffs =
            std::make_shared<std::vector<Riff>>(quelto::riff_persistence::parseManifestMetadata(jamDir));
        quelto::postToMessageThread(livenessToken(), [this, &history, riffs, onDone, generation, jamDir] {
            if (generation != loadGeneration.load())
                return; // overtaken by another load or another jam
            for (auto& riff : *riffs)
            {
                durable.noteManifest(riff.id, riff.layerIds);
                history.addRiff(std::move(riff));
            }
            {
                const juce::SpinLock::ScopedLockType hold(history.lock);
                history.bumpRevision();
            }
            if (onDone)
                onDone();
        });
    });
}

// Built for each call, so it names the jam open at that moment. The cache pointer is null when
// none is attached.
quelto::riff_persistence::SessionContext SessionManager::context()
{
    return {getJamPath(), &diskWriter, riffBufferCache, this};
}

void SessionManager::scheduleAudioLoading(RiffHistory& history, const juce::Uuid& requestedId)
{
    quelto::riff_persistence::scheduleAudioLoading(history, requestedId, context());
}

void SessionManager::prioritiseRiff(const juce::Uuid& riffId, RiffHistory& history)
{
    quelto::riff_persistence::prioritiseRiff(riffId, history, context());
}

void SessionManager::evictIfNeeded(RiffHistory& history)
{
    if (riffBufferCache == nullptr)
        return;
    // The eviction takes its place in the disk queue behind the jobs already there. The task keeps
    // a reference to `history`, which must stay alive until it has run.
    diskWriter.enqueueTask(
        [this, &history] {
            // The cache is tested again because it may have been detached since the task was
            // queued. An eviction that released nothing needs no memory handed back.
            if (riffBufferCache == nullptr || riffBufferCache->evictIfNeeded(history) == 0)
                return;
            // The freed pages go back to the system once the work queued behind the eviction (the capture's
            // own writes) is done, when the message thread is no longer building the capture: the allocator
            // holds its locks while it hands them back.
            diskWriter.enqueueTask([] { quelto::platform::releaseFreedMemory(); },
                                   DiskWriter::TaskKind::Cancellable);
        },
        DiskWriter::TaskKind::Cancellable);
}

// A null pointer detaches the cache. The check given to the cache looks in the folder of the jam
// open when it is asked, not the one open at the time of attaching.
void SessionManager::attachRiffBufferCache(RiffBufferCache* cache)
{
    riffBufferCache = cache;
    if (cache != nullptr)
        cache->setDurabilityCheck([this](const Riff& riff) { return durable.holdsRiff(riff, getJamPath()); });
}

// --- Workers ---------------------------------------------------------------------------------------------

void SessionManager::launchPersistenceWorker(std::function<void()> work)
{
    if (!workers.launch(std::move(work)))
        work(); // no thread to be had: the work is done all the same, on the caller's thread
}

void SessionManager::waitForWorkers()
{
    workers.waitForAll();
}

// Both waits share one time limit: with 10000 ms, workers that take 3000 ms leave 7000 ms for the
// saves. Workers come first, so a save queued by one of them is covered by the second wait. False
// means that something may still be running or queued, and `renameJam` and `trashJam` then leave
// the folder where it is.
bool SessionManager::flushPendingSaves(int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    if (!workers.waitForAll(std::chrono::milliseconds(timeoutMs)))
        return false;
    const auto now = juce::Time::getMillisecondCounter();
    return diskWriter.waitForSaves(now < deadline ? static_cast<int>(deadline - now) : 0);
}
