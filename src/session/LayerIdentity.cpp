/*
 * Turns a layer's audio into a content id, maps that id to files inside a jam folder, and keeps
 * the index of which riffs use which layer. An id comes from LayerBytes streaming a header and the
 * samples into Sha256; the path functions accept it only after isValidLayerId. An index change is
 * one pass: loadIndex, edit the refs in memory, trashZeroRefEntries, then saveIndex over the whole
 * file. Nothing is held between calls, so two index changes running at once would each rewrite the
 * file and one would be lost.
 */
#include "session/LayerIdentity.h"

#include "core/Files.h"
#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "core/Sha256.h"
#include "platform/SafeFile.h"

#include <algorithm>
#include <array>

namespace quelto::layer_identity
{
namespace
{
// A SHA-256 digest is 32 bytes, written as two hexadecimal digits each.
constexpr int layerIdLength = 64;
// Channel count in 4 bytes, rate in 8, sample count in 4. Changing this layout changes every id,
// and stored layers would no longer be found by their audio.
constexpr int headerBytes = 16;

// The bytes that name a layer, produced piece by piece so that a long layer is never copied whole.
class LayerBytes final : public juce::InputStream
{
public:
    // Keeps a reference to the source, which must outlive the stream and stay unchanged while it
    // is read. The rate is rounded to whole hertz, so 44100.4 counts as 44100; a rate of zero or
    // less is written as 0.
    LayerBytes(const juce::AudioBuffer<float>& source, double sampleRate) : buffer(source)
    {
        const auto rate = sampleRate > 0.0 ? static_cast<uint64_t>(sampleRate + 0.5) : uint64_t{0};
        writeLittleEndian(header, static_cast<uint32_t>(buffer.getNumChannels()));
        writeLittleEndian(header + 4, rate);
        writeLittleEndian(header + 12, static_cast<uint32_t>(buffer.getNumSamples()));
        // Widened to 64 bits before multiplying, so a long layer does not overflow an int. Two
        // channels of 48000 samples give 16 + 4 * 2 * 48000 = 384016 bytes.
        total = headerBytes + 4 * static_cast<juce::int64>(buffer.getNumChannels()) * buffer.getNumSamples();
    }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64>(0, total, newPosition);
        return true;
    }

    // Fills the destination from the current position, first the header and then one channel after
    // another, and returns less than maxBytes only when the stream ends. A read may stop inside a
    // sample; the next one resumes at that byte.
    int read(void* destination, int maxBytes) override
    {
        auto* out = static_cast<uint8_t*>(destination);
        int written = 0;
        while (written < maxBytes && position < total)
        {
            if (position < headerBytes)
            {
                out[written++] = header[position++];
                continue;
            }
            // With 48000 samples per channel, position 192016 is sample index 48000, hence channel
            // 1, sample 0. A buffer without samples never reaches these divisions, because its
            // total is just the header.
            const auto sampleIndex = (position - headerBytes) / 4;
            const int byteInSample = static_cast<int>((position - headerBytes) % 4);
            const int channel = static_cast<int>(sampleIndex / buffer.getNumSamples());
            const int sample = static_cast<int>(sampleIndex % buffer.getNumSamples());
            const auto* samples = buffer.getReadPointer(channel);
#if JUCE_LITTLE_ENDIAN
            // The samples are already little-endian floats: the rest of this channel is copied as it is.
            const auto available =
                4 * static_cast<juce::int64>(buffer.getNumSamples() - sample) - byteInSample;
            // Stops at the end of this channel, since the next one lives at another address; the
            // outer loop then carries on there.
            const int count = static_cast<int>(juce::jmin<juce::int64>(available, maxBytes - written));
            std::memcpy(out + written, reinterpret_cast<const uint8_t*>(samples + sample) + byteInSample,
                        static_cast<size_t>(count));
#else
            uint32_t bits = 0;
            std::memcpy(&bits, samples + sample, sizeof(bits));
            uint8_t little[4];
            writeLittleEndian(little, bits);
            const int count = juce::jmin(4 - byteInSample, maxBytes - written);
            std::memcpy(out + written, little + byteInSample, static_cast<size_t>(count));
#endif
            written += count;
            position += count;
        }
        return written;
    }

private:
    // The width of T sets how many bytes are written, so the argument types in the constructor
    // must match the header offsets.
    template <typename T>
    static void writeLittleEndian(uint8_t* at, T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * i));
    }

    const juce::AudioBuffer<float>& buffer;
    uint8_t header[headerBytes]{};
    juce::int64 total = 0;
    juce::int64 position = 0;
};

juce::String prefixOf(const juce::String& layerId)
{
    // Two hexadecimal digits spread the layers over at most 256 folders.
    return layerId.substring(0, 2);
}

juce::File layerFolder(const juce::String& jamDir)
{
    return juce::File(jamDir).getChildFile("layers");
}
} // namespace

// Gives an empty id for a buffer without channels or samples. The header is hashed too, so equal
// samples at another rate, or split differently into channels, get a different id.
juce::String computeLayerId(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return {};
    LayerBytes bytes(buffer, sampleRate);
    Sha256 hasher;
    std::array<uint8_t, 65536> chunk;
    // The last piece is usually shorter than the chunk, so only the bytes just read are hashed; a
    // read of 0 ends the loop.
    for (int read; (read = bytes.read(chunk.data(), int(chunk.size()))) > 0;)
        hasher.add(chunk.data(), size_t(read));
    return juce::String(Sha256::toHex(hasher.finish()));
}

// An id already present is kept without hashing again, so whoever changes a slot's audio must
// clear its id first. Slots without audio keep an empty id.
void assignMissingLayerIds(Riff& riff)
{
    riff.layerIds.resize(riff.layerBuffers.size());
    for (size_t slot = 0; slot < riff.layerBuffers.size(); ++slot)
        if (riff.layerIds[slot].isEmpty() && riff.layerBuffers[slot].getNumSamples() > 0)
            riff.layerIds[slot] = computeLayerId(riff.layerBuffers[slot], riff.sourceSampleRate);
}

bool isValidLayerId(const juce::String& layerId)
{
    // Upper-case digits are refused because ids are compared as text, and the same layer must not
    // appear under two spellings.
    return layerId.length() == layerIdLength && layerId.containsOnly("0123456789abcdef");
}

juce::File layerStoreFile(const juce::String& jamDir, const juce::String& layerId)
{
    // Checked before the id becomes part of a path, so text holding separators or dots cannot lead
    // out of the layer folder.
    if (!isValidLayerId(layerId))
        return {};
    return layerFolder(jamDir).getChildFile(prefixOf(layerId)).getChildFile(layerId + ".flac");
}

juce::File layerTrashFile(const juce::String& jamDir, const juce::String& layerId)
{
    if (!isValidLayerId(layerId))
        return {};
    return juce::File(jamDir)
        .getChildFile(".trash")
        .getChildFile("layers")
        .getChildFile(prefixOf(layerId))
        .getChildFile(layerId + ".flac");
}

juce::File legacyLayerFile(const juce::String& jamDir, const juce::Uuid& riffId, int slot)
{
    return juce::File(jamDir).getChildFile("riff_" + riffIdToText(riffId) + "_layer_" + juce::String(slot) +
                                           ".flac");
}

juce::File layerFileFor(const juce::String& jamDir, const juce::String& layerId, const juce::Uuid& riffId,
                        int slot)
{
    if (const auto store = layerStoreFile(jamDir, layerId); store != juce::File() && store.existsAsFile())
        return store;
    // A layer the index let go of while a manifest still named it (an index write that failed on a full
    // disk) is still whole in the layer trash; the next save of that riff brings it back.
    if (const auto trash = layerTrashFile(jamDir, layerId); trash != juce::File() && trash.existsAsFile())
        return trash;
    return legacyLayerFile(jamDir, riffId, slot);
}

juce::File indexFile(const juce::String& jamDir)
{
    return layerFolder(jamDir).getChildFile("index.jsonl");
}

// Reads one JSON object per line. A missing file gives an empty list, just like an index without
// entries. Skipped lines are gone from the file after the next saveIndex, which writes only what
// was loaded.
std::vector<IndexEntry> loadIndex(const juce::File& index)
{
    std::vector<IndexEntry> entries;
    if (!index.existsAsFile())
        return entries;
    juce::StringArray lines;
    lines.addLines(index.loadFileAsString());
    int skipped = 0;
    for (auto& line : lines)
    {
        const auto text = line.trim();
        if (text.isEmpty())
            continue;
        const auto json = quelto::util::parseJson(text);
        IndexEntry entry;
        // Anything but an object gets an empty id, which the check below rejects.
        entry.id = quelto::util::isJsonObject(json) ? json["id"].toString() : juce::String();
        // Ids from a file become paths: only well-formed ones are taken.
        if (!isValidLayerId(entry.id))
        {
            ++skipped;
            continue;
        }
        if (const auto& refs = json["refs"]; refs.isArray())
            for (auto& ref : *refs.getArray())
                entry.refs.push_back(ref.toString());
        entries.push_back(std::move(entry));
    }
    // The index lies in jamDir/layers, so its grandparent folder names the jam.
    if (skipped > 0)
        QueltoLogger::log("Storage", "Skipped " + juce::String(skipped) + " unreadable line" +
                                         (skipped == 1 ? "" : "s") + " of the layer index of " +
                                         index.getParentDirectory().getParentDirectory().getFileName());
    return entries;
}

// Run this after all refs are updated, since an entry with none at this moment loses its place in
// the store. Kept entries stay in order.
void trashZeroRefEntries(std::vector<IndexEntry>& entries, const juce::String& jamDir)
{
    std::vector<IndexEntry> kept;
    for (auto& entry : entries)
    {
        if (!entry.refs.empty())
        {
            kept.push_back(std::move(entry));
            continue;
        }
        const auto store = layerStoreFile(jamDir, entry.id);
        // With no file to move, the entry is simply dropped.
        if (store == juce::File() || !store.existsAsFile())
            continue;
        const auto trash = layerTrashFile(jamDir, entry.id);
        trash.getParentDirectory().createDirectory();
        // A failed move is logged and the entry still dropped; the file then stays in the store.
        if (!store.moveFileTo(trash))
            QueltoLogger::log("Storage",
                              "Could not move an unused layer to the trash: " + store.getFullPathName());
    }
    entries = std::move(kept);
}

bool saveIndex(const juce::File& index, const std::vector<IndexEntry>& entries)
{
    juce::String text;
    for (auto& entry : entries)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("id", entry.id);
        juce::Array<juce::var> refs;
        for (auto& ref : entry.refs)
            refs.add(ref);
        object->setProperty("refs", refs);
        // Each object must stay on a single line, because loadIndex parses line by line. The var
        // owns the object and frees it.
        text << juce::JSON::toString(juce::var(object), true, 15) << "\r\n";
    }
    const auto result = platform::replaceFileSafely(index, text);
    if (result.failed())
        QueltoLogger::log("Storage", "Layer index not saved: " + result.getErrorMessage());
    return result.wasOk();
}

// A file already in the store wins and the trash is left alone; an invalid id gives false.
bool restoreFromTrash(const juce::String& jamDir, const juce::String& layerId)
{
    const auto store = layerStoreFile(jamDir, layerId);
    if (store == juce::File())
        return false;
    if (store.existsAsFile())
        return true;
    const auto trash = layerTrashFile(jamDir, layerId);
    if (!trash.existsAsFile())
        return false;
    // The two-digit folder may not exist yet, and the move does not create it.
    store.getParentDirectory().createDirectory();
    return trash.moveFileTo(store);
}

// If A is used by r1 and B by r1 and r2, saving r1 with B and C takes r1 off A, which goes to the
// trash, leaves B as it is and adds C with r1. An empty list removes the riff from every entry.
void updateIndexForManifest(const std::vector<juce::String>& layerIds, const juce::Uuid& riffId,
                            const juce::String& jamDir)
{
    const auto file = indexFile(jamDir);
    auto entries = loadIndex(file);
    const auto riff = riffIdToText(riffId);

    std::vector<juce::String> wanted;
    for (auto& id : layerIds)
        if (isValidLayerId(id))
            wanted.push_back(id);
    // Sorted for the binary search below, and made unique so that two slots with the same audio
    // yield one entry.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    auto isWanted = [&](const juce::String& id) {
        return std::binary_search(wanted.begin(), wanted.end(), id);
    };

    for (auto& entry : entries)
    {
        auto at = std::find(entry.refs.begin(), entry.refs.end(), riff);
        if (isWanted(entry.id) && at == entry.refs.end())
            entry.refs.push_back(riff);
        else if (!isWanted(entry.id) && at != entry.refs.end())
            entry.refs.erase(at);
    }
    for (auto& id : wanted)
        if (std::none_of(entries.begin(), entries.end(), [&](const IndexEntry& e) { return e.id == id; }))
            entries.push_back({id, {riff}});

    // Comes after the new refs are in place, so a layer this riff has just taken up is not moved
    // away.
    trashZeroRefEntries(entries, jamDir);
    saveIndex(file, entries);
}

// Layers shared with other riffs keep their entry and file; only those left without refs move to
// the trash.
void removeRiffFromIndex(const juce::Uuid& riffId, const juce::String& jamDir)
{
    const auto file = indexFile(jamDir);
    auto entries = loadIndex(file);
    const auto riff = riffIdToText(riffId);
    for (auto& entry : entries)
        if (auto at = std::find(entry.refs.begin(), entry.refs.end(), riff); at != entry.refs.end())
            entry.refs.erase(at);
    trashZeroRefEntries(entries, jamDir);
    saveIndex(file, entries);
}
} // namespace quelto::layer_identity
