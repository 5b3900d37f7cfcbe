/*
 * Saves riffs as one JSON manifest each plus audio files per layer, deletes them, and reads the
 * manifests back as riffs without audio. A save takes two paths: syncRiffToDisk queues the layer
 * audio on the disk writer, while buildManifestData snapshots the metadata with a sequence number
 * for writeManifestData to put on disk. SaveLedger compares those numbers so that a late, older
 * save cannot undo a newer save or deletion. DurableLayers remembers which files are whole and
 * what each manifest names, from which holdsRiff tells whether a riff's audio could be read back.
 */
#include "session/RiffPersistence.h"

#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "platform/SafeFile.h"
#include "session/DiskWriter.h"
#include "session/LayerIdentity.h"

#include <algorithm>

namespace quelto::riff_persistence
{
namespace
{
// Enough decimals for ordinary stored levels to survive the trip through text: 0.7f is written as
// 0.699999988079071 and casts back to the same float.
constexpr int jsonDecimals = 15;
constexpr int maxSlots = Riff::maxLayers;
constexpr int defaultClassifierOrigin = static_cast<int>(ClassificationOrigin::Classifier);
constexpr float defaultStoredFaderLevel = 0.7f;

std::atomic<uint64_t> saveSequence{0};

void logFailure(const juce::String& message)
{
    QueltoLogger::log("Storage", message);
}

template <typename T>
juce::var listToVar(const std::vector<T>& values)
{
    juce::Array<juce::var> list;
    for (const auto& value : values)
    {
        if constexpr (std::is_same_v<T, float>)
            list.add(static_cast<double>(value));
        else if constexpr (std::is_same_v<T, bool>)
            list.add(static_cast<bool>(value));
        else
            list.add(value);
    }
    return list;
}

juce::var boolsToVar(const std::vector<bool>& values)
{
    juce::Array<juce::var> list;
    for (bool value : values)
        list.add(value);
    return list;
}

juce::var kicksToVar(const std::vector<std::vector<KickMidiEvent>>& kicks)
{
    juce::Array<juce::var> layers;
    for (auto& events : kicks)
    {
        juce::Array<juce::var> list;
        for (auto& event : events)
        {
            auto* object = new juce::DynamicObject();
            // The position goes through juce::int64 because a plain int would cut off long sample
            // positions.
            object->setProperty("pos", static_cast<juce::int64>(event.pos));
            object->setProperty("vel", static_cast<int>(event.vel));
            list.add(juce::var(object));
        }
        layers.add(list);
    }
    return layers;
}

juce::var peaksToVar(const std::vector<std::vector<float>>& peaks)
{
    juce::Array<juce::var> layers;
    for (auto& layer : peaks)
        layers.add(listToVar(layer));
    return layers;
}

// Gives null for an absent key, for a value of another type and for json that is not an object, so
// callers treat these alike. The pointer looks into the json and is good only while that var
// lives.
const juce::Array<juce::var>* arrayAt(const juce::var& json, const char* key)
{
    return json[key].isArray() ? json[key].getArray() : nullptr;
}

// A present array is taken element by element; an absent one gives `count` defaults, or nothing when the
// table says it stays empty.
template <typename T, typename Convert>
void readList(const juce::var& json, const char* key, std::vector<T>& out, int count,
              std::optional<T> fallback, Convert convert)
{
    // The length of a present array wins over count: with a count of 4, a stored list of two gains
    // stays at two entries, while an absent layerMuted becomes four times false.
    out.clear();
    if (const auto* list = arrayAt(json, key))
    {
        for (auto& element : *list)
            out.push_back(convert(element));
        return;
    }
    if (fallback.has_value())
        out.assign(static_cast<size_t>(std::max(count, 0)), *fallback);
}

float asFloat(const juce::var& v)
{
    return static_cast<float>(static_cast<double>(v));
}
double asDouble(const juce::var& v)
{
    return static_cast<double>(v);
}
int asInt(const juce::var& v)
{
    return static_cast<int>(v);
}
bool asBool(const juce::var& v)
{
    return static_cast<bool>(v);
}
uint8_t asByte(const juce::var& v)
{
    return static_cast<uint8_t>(static_cast<int>(v));
}

std::vector<KickMidiEvent> kicksFrom(const juce::var& element)
{
    std::vector<KickMidiEvent> events;
    // An element that is not an array still yields an empty event list, so the layers after it
    // keep their slot numbers.
    if (!element.isArray())
        return events;
    // Items that are not objects are dropped, and velocities are held to the MIDI range before the
    // cast to a byte: 200 becomes 127 and -5 becomes 0.
    for (auto& item : *element.getArray())
        if (quelto::util::isJsonObject(item))
            events.push_back({static_cast<int64_t>(static_cast<juce::int64>(item["pos"])),
                              static_cast<uint8_t>(juce::jlimit(0, 127, static_cast<int>(item["vel"])))});
    return events;
}

std::vector<float> peaksFrom(const juce::var& element)
{
    std::vector<float> peaks;
    if (element.isArray())
        for (auto& value : *element.getArray())
            peaks.push_back(asFloat(value));
    return peaks;
}

juce::String ledgerKey(const juce::String& jamDir, const juce::Uuid& riffId)
{
    // The folder is part of the key, so the same riff id in two jam folders has two separate
    // entries.
    return jamDir + "|" + riffIdToText(riffId);
}

// The layer ids that the manifest now on disk names, or none.
std::vector<juce::String> layerIdsOnDisk(const juce::File& manifest)
{
    std::vector<juce::String> ids;
    if (const auto* list = arrayAt(util::parseJson(manifest.loadFileAsString()), "layerIds"))
        for (auto& id : *list)
            ids.push_back(id.toString());
    return ids;
}

// A manifest may only name layers that are whole in the store; one that the index moved to the layer trash
// is brought back. A layer already missing under the manifest it replaces does not hold the save back.
bool layersArePresent(const RiffManifestData& data, const juce::String& jamDir, const juce::File& manifest)
{
    std::vector<juce::String> missing;
    // Only valid store ids are checked. A blank id belongs to a slot whose audio sits in a legacy
    // file, and it does not hold the save back. The test has a side effect: it may move a layer
    // out of the trash.
    for (auto& id : data.layerIds)
        if (layer_identity::isValidLayerId(id) && !layer_identity::restoreFromTrash(jamDir, id))
            missing.push_back(id);
    if (missing.empty())
        return true;
    const auto before = layerIdsOnDisk(manifest);
    return std::all_of(missing.begin(), missing.end(), [&](const juce::String& id) {
        return std::find(before.begin(), before.end(), id) != before.end();
    });
}
} // namespace

uint64_t nextSaveSequence() noexcept
{
    // fetch_add gives the old value, so the first number handed out is 1. Being atomic, it never
    // gives two callers the same number.
    return saveSequence.fetch_add(1) + 1;
}

// --- Ledger and durable layers ---------------------------------------------------------------------------

bool SaveLedger::admitWrite(const juce::String& jamDir, const juce::Uuid& riffId, uint64_t sequence)
{
    // A save passes unless something newer was applied for this riff. After a deletion numbered 7,
    // a queued save numbered 5 is refused and the riff stays deleted, while a save numbered 8 is
    // admitted and clears the deletion mark. No lock is taken here.
    auto& entry = applied[ledgerKey(jamDir, riffId)];
    if (entry.sequence > sequence)
        return false;
    entry = {sequence, false};
    return true;
}

void SaveLedger::recordDeletion(const juce::String& jamDir, const juce::Uuid& riffId, uint64_t sequence)
{
    auto& entry = applied[ledgerKey(jamDir, riffId)];
    // Keeps the higher number, so a deletion that runs late does not lower the bar for saves older
    // than the last one applied.
    entry = {std::max(entry.sequence, sequence), true};
}

void DurableLayers::add(const juce::File& file)
{
    const std::lock_guard<std::mutex> hold(mutex);
    paths.insert(file.getFullPathName());
}

bool DurableLayers::contains(const juce::File& file) const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return paths.count(file.getFullPathName()) > 0;
}

void DurableLayers::forgetFolder(const juce::File& folder)
{
    const std::lock_guard<std::mutex> hold(mutex);
    // The trailing separator keeps the match to this folder: forgetting "jams/a" must not drop the
    // files of "jams/ab".
    const auto prefix = folder.getFullPathName() + juce::File::getSeparatorString();
    std::erase_if(paths, [&](const juce::String& path) { return path.startsWith(prefix); });
}

void DurableLayers::noteManifest(const juce::Uuid& riffId, const std::vector<juce::String>& layerIds)
{
    const std::lock_guard<std::mutex> hold(mutex);
    manifests[riffId] = layerIds;
}

void DurableLayers::forgetRiff(const juce::Uuid& riffId)
{
    const std::lock_guard<std::mutex> hold(mutex);
    manifests.erase(riffId);
}

// True only when every slot with audio is both named by the noted manifest and known to be whole
// on disk. The buffer cache can use such an answer before releasing audio, so doubt has to come
// out as false: a riff with no noted manifest is not held.
bool DurableLayers::holdsRiff(const Riff& riff, const juce::String& jamDir) const
{
    // The set is searched directly below instead of through contains(), which would lock this
    // non-recursive mutex a second time.
    const std::lock_guard<std::mutex> hold(mutex);
    const auto manifest = manifests.find(riff.id);
    if (manifest == manifests.end())
        return false;
    const auto& saved = manifest->second;
    for (size_t slot = 0; slot < riff.layerBuffers.size(); ++slot)
    {
        if (riff.layerBuffers[slot].getNumSamples() == 0)
            continue;
        const auto id = slot < riff.layerIds.size() ? riff.layerIds[slot] : juce::String();
        // The id must match in the same slot. For a legacy layer both sides are blank and compare
        // equal, which leaves the file check to decide.
        const bool inManifest = (slot < saved.size() ? saved[slot] : juce::String()) == id;
        const auto file = layer_identity::isValidLayerId(id)
                              ? layer_identity::layerStoreFile(jamDir, id)
                              : layer_identity::legacyLayerFile(jamDir, riff.id, static_cast<int>(slot));
        if (!inManifest || paths.count(file.getFullPathName()) == 0)
            return false;
    }
    return true;
}

// --- Writing ---------------------------------------------------------------------------------------------

juce::String logName(const juce::String& name, const juce::Uuid& riffId)
{
    return name.isNotEmpty() ? name : riffIdToText(riffId);
}

juce::File manifestFile(const juce::String& jamDir, const juce::Uuid& riffId)
{
    return juce::File(jamDir).getChildFile("riff_" + riffIdToText(riffId) + ".json");
}

// Queues a write for each slot that holds audio and returns without waiting for the disk. Slots
// beyond the maximum are not written, and empty ones are skipped, so a riff whose audio was
// released leaves its files alone. The durable set may be null; otherwise it has to outlive the
// queued writes, whose callbacks keep the plain pointer.
void syncRiffToDisk(const Riff& riff, const juce::String& jamDir, DiskWriter& writer, DurableLayers* durable)
{
    const int slots = std::min(static_cast<int>(riff.layerBuffers.size()), maxSlots);
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto& buffer = riff.layerBuffers[static_cast<size_t>(slot)];
        if (buffer.getNumSamples() == 0)
            continue;
        const auto id =
            slot < static_cast<int>(riff.layerIds.size()) ? riff.layerIds[(size_t)slot] : juce::String();
        // A valid layer id names a file in the store; without one, the file is named after the
        // riff and the slot.
        const bool stored = layer_identity::isValidLayerId(id);
        const auto target = stored ? layer_identity::layerStoreFile(jamDir, id)
                                   : layer_identity::legacyLayerFile(jamDir, riff.id, slot);
        // The store is content-addressed: a file known whole already holds this audio.
        if (stored && durable != nullptr && durable->contains(target))
            continue;
        // A store file that is valid already has the right audio and can be kept. A legacy name
        // stays the same when the slot's audio changes, so that file has to be replaced.
        const auto mode = stored ? DiskWriter::WriteMode::KeepValidExisting : DiskWriter::WriteMode::Replace;
        writer.enqueueWrite(
            target.getFullPathName(), buffer, riff.sourceSampleRate, buffer.getNumChannels(), mode,
            [durable, target](bool whole) {
                // Noted only once the writer reports the file whole; noting it when queued would
                // let holdsRiff vouch for audio that is not on disk yet.
                if (whole && durable != nullptr)
                    durable->add(target);
            },
            logName(riff.name, riff.id));
    }
}

RiffManifestData buildManifestData(const Riff& riff)
{
    // The cast copies the metadata without the audio buffers. The number is drawn together with
    // the copy, so of two snapshots taken one after the other the later has the higher number.
    return {static_cast<const RiffMetadata&>(riff), nextSaveSequence()};
}

juce::var manifestToJson(const RiffManifestData& data)
{
    // The var returned at the end takes over this object by reference count, so it is not deleted
    // by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty("id", riffIdToText(data.id));
    object->setProperty("name", data.name);
    object->setProperty("bpm", data.bpm);
    object->setProperty("bars", static_cast<double>(data.bars));
    object->setProperty("layers", data.layers);
    object->setProperty("source", data.source);
    object->setProperty("sourceSampleRate", data.sourceSampleRate);
    object->setProperty("captureTime", static_cast<juce::int64>(data.captureTime));
    object->setProperty("gains", listToVar(data.gains));
    object->setProperty("layerBars", listToVar(data.layerBars));
    object->setProperty("layerBpms", listToVar(data.layerBpms));
    object->setProperty("layerPlayerIds", listToVar(data.layerPlayerIds));
    object->setProperty("layerMuted", boolsToVar(data.layerMuted));
    object->setProperty("layerDucked", boolsToVar(data.layerDucked));
    object->setProperty("layerReversed", boolsToVar(data.layerReversed));
    object->setProperty("layerKickOrigin", boolsToVar(data.layerKickOrigin));
    object->setProperty("layerKickMidi", kicksToVar(data.layerKickMidi));
    object->setProperty("layerFaderLevels", listToVar(data.layerFaderLevels));
    object->setProperty("layerVolumeTouched", boolsToVar(data.layerVolumeTouched));
    object->setProperty("layerLocked", boolsToVar(data.layerLocked));
    object->setProperty("layerInstrumentCategories", listToVar(data.layerInstrumentCategories));
    object->setProperty("layerClassificationOrigins", listToVar(data.layerClassificationOrigins));
    object->setProperty("layerCompositeRoles", listToVar(data.layerCompositeRoles));
    object->setProperty("layerOrder", listToVar(data.layerOrder));
    object->setProperty("nextLayerOrder", data.nextLayerOrder);
    object->setProperty("waveformPeaks", peaksToVar(data.waveformPeaks));
    auto ids = data.layerIds;
    // Pads the ids with blanks up to the layer count and never shortens them: three layers with
    // one id are saved as that id and two blanks. The inner max keeps a negative layer count from
    // turning into a huge size.
    ids.resize(std::max(static_cast<size_t>(std::max(data.layers, 0)), ids.size()));
    object->setProperty("layerIds", listToVar(ids));
    return juce::var(object);
}

// Gives false, with a log entry, when the folder cannot be made, a layer is missing or the file
// cannot be replaced. This does not consult the ledger, so a caller that wants stale saves dropped
// must ask admitWrite first.
bool writeManifestData(const RiffManifestData& data, const juce::String& jamDir)
{
    const juce::File jam(jamDir);
    if (!jam.isDirectory() && !jam.createDirectory())
    {
        logFailure("Cannot create the jam folder " + jamDir);
        return false;
    }
    const auto file = manifestFile(jamDir, data.id);
    // Checked before the file is touched, so a refused save leaves the earlier manifest as it was.
    if (!layersArePresent(data, jamDir, file))
    {
        logFailure("Manifest of riff " + riffIdToText(data.id) +
                   " not written: a layer is missing from the store");
        return false;
    }
    const auto result =
        platform::replaceFileSafely(file, juce::JSON::toString(manifestToJson(data), false, jsonDecimals));
    if (result.failed())
    {
        logFailure("Manifest not written: " + result.getErrorMessage());
        return false;
    }
    // The index follows only after the manifest is in place; the other way round, a failed write
    // would leave it describing a manifest that does not exist.
    layer_identity::updateIndexForManifest(data.layerIds, data.id, jamDir);
    jam.setLastModificationTime(juce::Time::getCurrentTime());
    return true;
}

void deleteRiffFiles(const juce::Uuid& riffId, const juce::String& jamDir, DiskWriter& writer,
                     SaveLedger* ledger)
{
    if (!juce::File(jamDir).isDirectory())
        return;
    // Drawn at the call and not inside the task, so the number marks when the deletion was asked
    // for. A save requested while the task still waits gets a higher number and is admitted
    // afterwards.
    const auto sequence = nextSaveSequence();
    writer.enqueueTask([riffId, jamDir, ledger, sequence] {
        // Recorded before the folder check, so older saves are refused even when the folder has
        // gone by the time the task runs. The ledger pointer must stay valid until then.
        if (ledger != nullptr)
            ledger->recordDeletion(jamDir, riffId, sequence);
        const juce::File jam(jamDir);
        if (!jam.isDirectory())
            return;
        // The pattern takes the manifest and any other file directly in the folder whose name
        // starts with this riff's id. Layers in the store are left to the index, since another
        // riff may use the same audio.
        for (auto& file :
             jam.findChildFiles(juce::File::findFiles, false, "riff_" + riffIdToText(riffId) + "*"))
            file.deleteFile();
        layer_identity::removeRiffFromIndex(riffId, jamDir);
    });
}

// --- Reading ---------------------------------------------------------------------------------------------

namespace
{
// A blank riff as earlier versions saved it: nothing to load, and nothing lost by skipping it.
bool namesNoLayer(const juce::var& json)
{
    // Only decides whether a skipped manifest is logged. Text that did not parse to an object
    // gives false and is therefore reported, as is a file that declares no layers but still has
    // entries in one of the lists below.
    if (!quelto::util::isJsonObject(json) || asInt(json["layers"]) >= 1)
        return false;
    for (const char* key : {"layerIds", "gains", "layerBars", "waveformPeaks"})
        if (const auto* list = arrayAt(json, key); list != nullptr && !list->isEmpty())
            return false;
    return true;
}
} // namespace

// Fills the riff from one manifest, or from one entry of the old session file. A false result can
// leave the riff partly filled, so the caller should discard it; manifests that declare less than
// one layer end that way too.
bool riffFromManifestJson(const juce::var& json, Riff& riff, bool legacySessionFile)
{
    if (!quelto::util::isJsonObject(json))
        return false;
    riff.id = juce::Uuid(json["id"].toString());
    riff.name = json["name"].toString();
    riff.source = json["source"].toString();
    riff.bpm = asDouble(json["bpm"]);
    riff.bars = asFloat(json["bars"]);
    const int declared = asInt(json["layers"]);

    // The number of slots used for defaults, which can exceed the declared layers. A manifest with
    // layers 2 and three gains gives a count of 3, so an absent layerMuted gets three entries,
    // while riff.layers stays 2. Session entries use the declared number as it is.
    int count = declared;
    if (!legacySessionFile)
    {
        for (const char* key : {"layerIds", "gains", "layerBars", "waveformPeaks"})
            if (const auto* list = arrayAt(json, key))
                count = std::max(count, list->size());
        count = std::min(count, maxSlots);
    }

    // Tells an absent key from a stored zero: when the key is absent, the riff keeps the value it
    // was created with.
    auto has = [&](const char* key) { return json.getDynamicObject()->hasProperty(key); };
    if (has("sourceSampleRate"))
        riff.sourceSampleRate = asDouble(json["sourceSampleRate"]);
    if (!legacySessionFile && has("captureTime"))
        riff.captureTime = static_cast<int64_t>(static_cast<juce::int64>(json["captureTime"]));

    riff.layerIds.clear();
    if (!legacySessionFile)
        if (const auto* list = arrayAt(json, "layerIds"))
        {
            for (auto& id : *list)
                riff.layerIds.push_back(id.toString());
            // Missing ids become blanks, which send those slots to their legacy files. A list
            // longer than the count is kept whole.
            if (count > static_cast<int>(riff.layerIds.size()))
                riff.layerIds.resize(static_cast<size_t>(count));
        }

    // These three have no fallback and stay empty when absent, so readers of the riff cannot
    // assume one entry per layer.
    readList<float>(json, "gains", riff.gains, count, std::nullopt, asFloat);
    readList<float>(json, "layerBars", riff.layerBars, count, std::nullopt, asFloat);
    readList<double>(json, "layerBpms", riff.layerBpms, count, std::nullopt, asDouble);
    readList<int32_t>(json, "layerPlayerIds", riff.layerPlayerIds, count, 1, asInt);
    readList<bool>(json, "layerMuted", riff.layerMuted, count, false, asBool);
    readList<bool>(json, "layerDucked", riff.layerDucked, count, false, asBool);
    readList<bool>(json, "layerReversed", riff.layerReversed, count, false, asBool);
    readList<bool>(json, "layerKickOrigin", riff.layerKickOrigin, count, false, asBool);
    readList<bool>(json, "layerVolumeTouched", riff.layerVolumeTouched, count, false, asBool);
    readList<bool>(json, "layerLocked", riff.layerLocked, count, false, asBool);
    readList<std::vector<KickMidiEvent>>(json, "layerKickMidi", riff.layerKickMidi, count,
                                         std::vector<KickMidiEvent>{}, kicksFrom);
    // A present but short kick list is padded with empty event lists; the lists read above keep
    // the length they were stored with.
    if (arrayAt(json, "layerKickMidi") != nullptr && count > static_cast<int>(riff.layerKickMidi.size()))
        riff.layerKickMidi.resize(static_cast<size_t>(count));
    readList<float>(json, "layerFaderLevels", riff.layerFaderLevels, count, defaultStoredFaderLevel, asFloat);
    readList<uint8_t>(json, "layerInstrumentCategories", riff.layerInstrumentCategories, count, uint8_t{0},
                      asByte);
    readList<uint8_t>(json, "layerCompositeRoles", riff.layerCompositeRoles, count, uint8_t{0}, asByte);
    readList<uint8_t>(json, "layerClassificationOrigins", riff.layerClassificationOrigins, count,
                      std::nullopt, asByte);
    // Without stored origins, they are derived from the categories: categories 0 and 3 give origin
    // 0 for the first slot and the classifier's for the second.
    if (arrayAt(json, "layerClassificationOrigins") == nullptr)
        for (int slot = 0; slot < count; ++slot)
        {
            const bool classified = slot < static_cast<int>(riff.layerInstrumentCategories.size()) &&
                                    riff.layerInstrumentCategories[(size_t)slot] != 0;
            riff.layerClassificationOrigins.push_back(classified ? defaultClassifierOrigin : 0);
        }
    riff.layerOrder.clear();
    if (const auto* list = arrayAt(json, "layerOrder"))
        for (auto& value : *list)
            riff.layerOrder.push_back(asInt(value));
    else
        for (int slot = 0; slot < count; ++slot)
            riff.layerOrder.push_back(slot);
    riff.nextLayerOrder = has("nextLayerOrder") ? asInt(json["nextLayerOrder"]) : std::max(count, 0);
    readList<std::vector<float>>(json, "waveformPeaks", riff.waveformPeaks, count, std::nullopt, peaksFrom);

    riff.layers = declared;
    // Only metadata has been read so far. Clearing this flag is what makes scheduleAudioLoading
    // pick the riff up.
    riff.audioLoaded = false;
    if (!legacySessionFile)
        riff.loadRequested = false;
    return declared >= 1;
}

// Reads every manifest in the jam folder, creating the folder if it is not there. One bad manifest
// costs only its own riff; the others still load.
std::vector<Riff> parseManifestMetadata(const juce::String& jamDir)
{
    std::vector<Riff> riffs;
    const juce::File jam(jamDir);
    if (!jam.isDirectory())
        jam.createDirectory();
    for (auto& file : jam.findChildFiles(juce::File::findFiles, false, "riff_*.json"))
    {
        Riff riff;
        const auto json = util::parseJson(file.loadFileAsString());
        if (riffFromManifestJson(json, riff, false))
            riffs.push_back(std::move(riff));
        else if (!namesNoLayer(json))
            logFailure("Skipped the unreadable riff manifest " + file.getFileName());
    }
    // Oldest first, because background loading walks the history from its end to read the newest
    // riffs first. Riffs with equal capture times come in no fixed order.
    std::sort(riffs.begin(), riffs.end(),
              [](const Riff& a, const Riff& b) { return a.captureTime < b.captureTime; });
    if (!riffs.empty())
        return riffs;

    // The old session file counts only when no manifest gave a riff. Its entries keep the order of
    // the file, as their capture time is not read.
    const auto session = jam.getChildFile("session_state.json");
    if (!session.existsAsFile())
        return riffs;
    const auto json = util::parseJson(session.loadFileAsString());
    if (const auto* list = quelto::util::isJsonObject(json) ? arrayAt(json, "riffs") : nullptr)
        for (auto& element : *list)
        {
            Riff riff;
            if (quelto::util::isJsonObject(element) && riffFromManifestJson(element, riff, true))
                riffs.push_back(std::move(riff));
        }
    return riffs;
}

void loadManifestMetadata(RiffHistory& history, const juce::String& jamDir)
{
    // Adds to whatever the history already holds. The history's lock is taken only after the loop,
    // to announce the change.
    for (auto& riff : parseManifestMetadata(jamDir))
        history.addRiff(std::move(riff));
    const juce::SpinLock::ScopedLockType hold(history.lock);
    history.bumpRevision();
}
} // namespace quelto::riff_persistence
