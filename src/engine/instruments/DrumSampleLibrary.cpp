/*
 * Finds the sample files of each drum pad and decodes them to stereo, raising quiet ones where the
 * pad's group allows it. The folder scan and the peak file are read on first use and kept until
 * refresh, which is why const methods fill mutable members. filesForSlot and randomPoolIndex lead
 * to a file, and loadSample then combines decodeStereo with cachedPeak. Indices refer to the
 * present scan: after a refresh the same number may name another file.
 */
#include "engine/instruments/DrumSampleLibrary.h"

#include "core/FlacReading.h"
#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "platform/Folders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace quelto
{
namespace
{
// The peak to which loadSample raises quiet samples, a little below full scale.
constexpr float levelTarget = 0.9f;

bool holdsSamples(const juce::File& folder)
{
    for (const auto& slot : drumSlotTable)
        if (folder.getChildFile(slot.folder)
                .getNumberOfChildFiles(juce::File::findFiles, "*.wav;*.WAV;*.flac;*.FLAC") > 0)
            return true;
    return false;
}

bool isAudioFile(const juce::File& file)
{
    return file.hasFileExtension(".wav") || file.hasFileExtension(".flac");
}

// Samples of these groups skip the gain in loadSample and keep the level they have in the file.
bool keepsItsLevel(DrumGroup group)
{
    return group == DrumGroup::Hat || group == DrumGroup::OpenHat || group == DrumGroup::Shaker;
}

// Why a WAV file's reader cannot give the whole sample, or nothing. The header is not taken at its word:
// a cut or garbled file can claim more frames than it holds, up to gigabytes, which would be read as
// silence after its real end.
juce::String wavProblem(const juce::AudioFormatReader* reader, juce::int64 fileBytes)
{
    if (reader == nullptr)
        return "not a readable WAV file";
    if (reader->numChannels < 1 || reader->lengthInSamples < 1)
        return "no audio in it";
    constexpr juce::int64 smallestHeader = 44; // the RIFF, format and data chunks' headers
    // Bits are rounded up to whole bytes: 24-bit stereo takes 6 bytes a frame, so a file of 6044
    // bytes holds at most (6044 - 44) / 6 = 1000 frames and a claim of 1001 is refused. Dividing
    // the size avoids the overflow that multiplying a garbled length could cause. A file shorter
    // than the headers gives a limit of zero or less, so it fails here too.
    const auto frameBytes = juce::int64(reader->numChannels) * ((reader->bitsPerSample + 7) / 8);
    if (frameBytes < 1 || reader->lengthInSamples > (fileBytes - smallestHeader) / frameBytes)
        return "its header claims " + juce::String(reader->lengthInSamples) +
               " frames, more than the file holds";
    // The buffer's size is an int, so decodeStereo's cast would garble a longer count.
    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return "too long";
    return {};
}

void logUnreadable(const juce::File& file, const juce::String& problem)
{
    QueltoLogger::log("Instruments",
                      "Skipped the unreadable sample " + file.getFullPathName() + ": " + problem);
}
} // namespace

DrumSampleData decodeStereo(const juce::File& file)
{
    DrumSampleData data;
    if (!file.existsAsFile())
        return data;
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    if (file.getFileExtension().equalsIgnoreCase(".flac"))
    {
        WholeFlac whole;
        if (const auto problem = decodeWholeFlac(file, whole); problem.isNotEmpty())
        {
            logUnreadable(file, problem);
            return data;
        }
        decoded = std::move(whole.buffer);
        rate = whole.sampleRate;
    }
    else
    {
        juce::WavAudioFormat wav;
        // The format takes over the released stream; the last argument has it delete the stream
        // when no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(file.createInputStream().release(), true));
        if (const auto problem = wavProblem(reader.get(), file.getSize()); problem.isNotEmpty())
        {
            logUnreadable(file, problem);
            return data;
        }
        decoded.setSize(int(reader->numChannels), int(reader->lengthInSamples));
        if (!reader->read(&decoded, 0, decoded.getNumSamples(), 0, true, true))
        {
            logUnreadable(file, "its audio does not read");
            return data;
        }
        rate = reader->sampleRate;
    }
    const int frames = decoded.getNumSamples();
    data.buffer.setSize(2, frames);
    data.buffer.copyFrom(0, 0, decoded, 0, 0, frames);
    // A mono file has no channel 1, so its channel 0 is copied a second time. Channels past the
    // second are dropped.
    data.buffer.copyFrom(1, 0, decoded, decoded.getNumChannels() > 1 ? 1 : 0, 0, frames);
    data.sampleRate = rate > 0.0 ? rate : 44100.0;
    data.valid = true;
    return data;
}

juce::File DrumSampleLibrary::rootFile() const
{
    if (rootOverride != juce::File())
        return rootOverride;
    // A downloaded pack in the documents folder comes first, so that it is heard as soon as it is there.
    const auto downloaded = platform::queltoDocumentsFolder().getChildFile("drums");
    // An empty downloaded folder must not hide the bundled samples, hence the look inside it. It
    // is still the last candidate below, taken when neither resources folder exists.
    if (downloaded.isDirectory() && holdsSamples(downloaded))
        return downloaded;
    for (const auto& candidate :
         {platform::bundledResourcesFolder().getChildFile("drums"),
          platform::installedApplicationResourcesFolder().getChildFile("drums"), downloaded})
        if (candidate.isDirectory())
            return candidate;
    return {};
}

void DrumSampleLibrary::refresh()
{
    peakCacheLoaded = false;
    peakCache.clear();
    for (auto& pool : pools)
        pool.clear();
    scanned = false;
    scanIfNeeded();
}

void DrumSampleLibrary::scanIfNeeded() const
{
    if (scanned)
        return;
    // Set before looking, so that a missing folder is not searched for again at each call. Only
    // refresh makes another scan happen.
    scanned = true;
    const auto root = rootFile();
    if (!root.isDirectory())
        return;
    for (int pad = 0; pad < numDrumPads; ++pad)
    {
        const auto& slot = drumSlotTable[size_t(pad)];
        auto files = root.getChildFile(slot.folder)
                         .findChildFiles(juce::File::findFiles, false, "*.wav;*.WAV;*.flac;*.FLAC",
                                         juce::File::FollowSymlinks::yes);
        // Sorted by name, so that pool indices do not depend on the order a file system lists in.
        std::sort(files.begin(), files.end(),
                  [](const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
        for (const auto& file : files)
            if (isAudioFile(file) &&
                (slot.nameFilter == nullptr || file.getFileName().containsIgnoreCase(slot.nameFilter)))
                pools[size_t(pad)].push_back(file);
    }
}

const std::vector<juce::File>& DrumSampleLibrary::filesForSlot(int pad) const
{
    static const std::vector<juce::File> none;
    if (!isDrumPad(pad))
        return none;
    scanIfNeeded();
    return pools[size_t(pad)];
}

int DrumSampleLibrary::randomPoolIndex(int pad) const
{
    const auto& pool = filesForSlot(pad);
    // The distribution needs a lower bound no greater than its upper one, which an empty pool
    // would break with 0 and -1.
    if (pool.empty())
        return -1;
    return std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(rng);
}

void DrumSampleLibrary::loadPeakCache() const
{
    if (peakCacheLoaded)
        return;
    // Also set before reading, so a missing or malformed peak file costs one attempt until the
    // next refresh.
    peakCacheLoaded = true;
    peakCache.clear();
    const auto file = rootFile().getChildFile(peakCacheName);
    if (!file.existsAsFile())
        return;
    const auto json = util::parseJson(file.loadFileAsString());
    const auto* object = json.getDynamicObject();
    if (object == nullptr)
        return;
    for (const auto& property : object->getProperties())
    {
        const auto& entry = property.value;
        if (!entry.isObject() || !entry.hasProperty("peak"))
            continue;
        const auto& peak = entry["peak"];
        if (!(peak.isDouble() || peak.isInt() || peak.isInt64()))
            continue;
        // Checked as read, before narrowing: a garbled number beyond the float range has no float value.
        if (const auto value = static_cast<double>(peak); value > 0.0 && value <= 1.0)
            peakCache[property.name.toString()] = float(value);
    }
}

// Zero means that no peak is known, which is why loadPeakCache admits only values above it. Keys
// are paths relative to the root; with an override root the cache is not consulted at all.
float DrumSampleLibrary::cachedPeak(const juce::File& file) const
{
    if (rootOverride != juce::File())
        return 0.0f;
    loadPeakCache();
    if (peakCache.empty())
        return 0.0f;
    const auto key = file.getRelativePathFrom(rootFile());
    if (const auto found = peakCache.find(key); found != peakCache.end())
        return found->second;
    // A FLAC file may be listed under its WAV name: kit/a.flac is also looked up as kit/a.wav.
    if (file.getFileExtension().equalsIgnoreCase(".flac"))
        if (const auto found = peakCache.find(key.upToLastOccurrenceOf(".", false, false) + ".wav");
            found != peakCache.end())
            return found->second;
    return 0.0f;
}

DrumSampleData DrumSampleLibrary::loadSample(int pad, const juce::File& file) const
{
    if (!isDrumPad(pad))
        return {};
    auto data = decodeStereo(file);
    if (!data.valid || keepsItsLevel(drumSlotTable[size_t(pad)].group))
        return data;
    // A peak of 0.45 gives a gain of 2, while one of 0.95 gives a gain below 1, which is not
    // applied. An unknown peak is measured over both channels. The floor of 1e-9 keeps a silent
    // sample from dividing by zero, and its zeros stay zeros under the gain.
    float peak = cachedPeak(file);
    if (peak <= 0.0f)
        peak = data.buffer.getMagnitude(0, data.buffer.getNumSamples());
    // Only quiet samples are raised; loud ones keep their level.
    if (const float gain = levelTarget / std::max(peak, 1e-9f); gain > 1.0f)
        data.buffer.applyGain(gain);
    return data;
}

DrumSampleData DrumSampleLibrary::loadRandomSample(int pad) const
{
    const int index = randomPoolIndex(pad);
    return index < 0 ? DrumSampleData{} : loadSample(pad, filesForSlot(pad)[size_t(index)]);
}

void DrumSampleLibrary::setRootForTests(const juce::File& root)
{
    // The pools and peaks read so far belong to the previous root, so they have to be dropped
    // along with it.
    rootOverride = root;
    refresh();
}
} // namespace quelto
