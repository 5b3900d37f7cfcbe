/*
 * Turns the bank's JSON and a patch's JSON manifest into sample data ready to play. loadBank reads
 * the patch list and makes manifest paths absolute where it finds the files; loadPatch picks a
 * patch by name and hands its file to loadManifest, which reads the settings first, then decodes
 * the samples one by one and last divides the velocity range among them. A missing or unparseable
 * file gives an empty result with `ok` or `loaded` false, while a sample that cannot be decoded is
 * left out and the rest still load.
 */
#include "engine/instruments/MultisampleLibrary.h"

#include "core/Json.h"
#include "core/QueltoLogger.h"
#include "engine/instruments/DrumSampleLibrary.h"
#include "engine/instruments/SampleLoopPrep.h"
#include "platform/Folders.h"

#include <set>

namespace quelto
{
namespace
{
void skipped(const juce::File& file)
{
    QueltoLogger::log("Instruments", "Skipped the unreadable " + file.getFileName() + " of " +
                                         file.getParentDirectory().getFileName());
}

constexpr float levelTarget = 0.9f;
constexpr double crossfadeMs = 15.0;
constexpr double tailBoostDb = 42.0, tailPeakDb = -0.3;

constexpr double lowestRate = 1000.0, highestRate = 768000.0;
constexpr double longestLoopSeconds = 3600.0;

template <typename T>
T valueOr(const juce::var& object, const char* key, T fallback)
{
    // Only a missing key takes the fallback; a value that is present is converted, whatever its
    // type.
    if (!object.hasProperty(key))
        return fallback;
    if constexpr (std::is_same_v<T, int>)
        return util::toInt(object[key]); // a garbled number saturates rather than being undefined
    else
        return static_cast<T>(object[key]);
}

// A number of a manifest that must lie in a range to make sense: anything else, not finite included, is
// logged and replaced by its default.
double checked(double value, double low, double high, double fallback, const char* what,
               const juce::File& file)
{
    if (std::isfinite(value) && value >= low && value <= high)
        return value;
    QueltoLogger::log("Instruments", "Ignored the " + juce::String(what) + " " + juce::String(value) +
                                         " of " + file.getParentDirectory().getFileName());
    return fallback;
}

juce::String textOr(const juce::var& object, const char* key, const juce::String& fallback)
{
    return object.hasProperty(key) ? object[key].toString() : fallback;
}

// Tries `samplesDir` as an absolute folder, then relative to the manifest's folder, then a
// `Samples` folder there, and settles for the manifest's own folder. A path that does not exist
// falls through to the next choice.
juce::File samplesFolder(const juce::var& json, const juce::File& manifestFile)
{
    if (const auto dir = textOr(json, "samplesDir", {});
        dir.isNotEmpty() && juce::File::isAbsolutePath(dir) && juce::File(dir).isDirectory())
        return juce::File(dir);
    // An empty name would give the manifest's own folder and so hide `Samples`, hence the test.
    if (const auto named = manifestFile.getParentDirectory().getChildFile(textOr(json, "samplesDir", {}));
        textOr(json, "samplesDir", {}).isNotEmpty() && named.isDirectory())
        return named;
    if (const auto samples = manifestFile.getSiblingFile("Samples"); samples.isDirectory())
        return samples;
    return manifestFile.getParentDirectory();
}

// Settles one sample's level, loop, crossfade and key range. The manifest's settings must have
// been read by now, as they serve as defaults here. Returns false when the audio cannot be
// decoded, and the caller then drops `sample`.
bool readSample(const juce::var& entry, const MultisampleManifest& manifest, const juce::File& folder,
                bool tailBoostKey, MultiSample& sample)
{
    const auto data = decodeStereo(folder.getChildFile(textOr(entry, "fileName", {})));
    if (!data.valid)
        return false;
    sample.audio = data.buffer;
    // Quiet samples are raised to a peak of 0.9 and louder ones stay as they are: a peak of 0.45
    // gives a gain of 2, while 0.95 gives one below 1, which is not applied. The floor of 1e-9
    // avoids a division by zero for silence.
    if (const float gain =
            levelTarget / std::max(sample.audio.getMagnitude(0, sample.audio.getNumSamples()), 1e-9f);
        gain > 1.0f)
        sample.audio.applyGain(gain);

    sample.sampleRate = manifest.sampleRate;
    sample.rootNote = std::clamp(valueOr<int>(entry, "midiNote", manifest.lowNote), 0, 127);
    sample.velocity = valueOr<int>(entry, "velocity", 100);
    sample.loopStart = valueOr<int>(entry, "loopStart", 0);
    sample.loopEnd = valueOr<int>(entry, "loopEnd", 0);
    sample.isOneShot = valueOr<bool>(entry, "isOneShot", true);
    // Loop points that enclose nothing or start before the audio cannot be looped, whatever the
    // entry says.
    if (sample.loopStart >= sample.loopEnd || sample.loopStart < 0)
        sample.isOneShot = true;

    // A sample with a loop of its own keeps it; the search is only for the others. The start
    // values of -1 make a search that sets nothing fail the test below, and the sample stays a
    // one-shot.
    if (manifest.loopEnabled && sample.isOneShot)
    {
        juce::int64 start = -1, end = -1;
        SampleLoopPrep::findLoop(sample.audio, sample.sampleRate, start, end, manifest.loopStartSeconds,
                                 manifest.loopLengthSeconds);
        if (start >= 0 && start < end)
        {
            sample.loopStart = int(start);
            sample.loopEnd = int(end);
            sample.isOneShot = false;
        }
    }
    // Runs after the search, since it needs the final loop start. The mere presence of
    // `tailBoostEnabled` in the manifest turns this step off, whatever its value.
    if (manifest.loopEnabled && !tailBoostKey && !sample.isOneShot && sample.loopStart >= 1)
        SampleLoopPrep::applyTailGain(sample.audio, sample.sampleRate, sample.loopStart, tailBoostDb,
                                      tailPeakDb, std::max(1, int(sample.sampleRate * crossfadeMs / 1000.0)));
    // The crossfade blends the loop's end with the frames before its start, so it can be no longer
    // than the loop or than those frames. At 44.1 kHz, 15 ms are 662 frames; a loop from 300 to
    // 1000 cuts that to 300, and a loop that starts at 0 has no crossfade.
    sample.crossfadeSamples =
        sample.isOneShot ? 0
                         : std::max(0, std::min({int(std::lround(sample.sampleRate * crossfadeMs / 1000.0)),
                                                 sample.loopEnd - sample.loopStart, sample.loopStart}));

    const auto& zone = entry["keyZone"];
    sample.keyLow = zone.isObject() ? valueOr<int>(zone, "lokey", manifest.lowNote) : manifest.lowNote;
    sample.keyHigh = zone.isObject() ? valueOr<int>(zone, "hikey", manifest.highNote) : manifest.highNote;
    // Placeholders until deriveVelocityBands has seen all the samples.
    sample.velLow = 1;
    sample.velHigh = 127;
    return true;
}
} // namespace

// The documents folder comes first, so a bank there hides the bundled ones. A folder counts only
// if it holds the bank file; if none does, the result is an empty File.
juce::File MultisampleLibrary::resolveBankRoot()
{
    for (const auto& candidate :
         {platform::queltoDocumentsFolder().getChildFile("multisamples"),
          platform::bundledResourcesFolder().getChildFile("multisamples"),
          platform::installedApplicationResourcesFolder().getChildFile("multisamples")})
        if (candidate.getChildFile(bankFileName).existsAsFile())
            return candidate;
    return {};
}

// Takes the manifest paths as they are written. A missing file gives an empty bank without a word,
// an unparseable one is logged.
MultisampleBank MultisampleLibrary::parseBank(const juce::File& bankFile)
{
    MultisampleBank bank;
    if (!bankFile.existsAsFile())
        return bank;
    const auto json = util::parseJson(bankFile.loadFileAsString());
    if (!util::isJsonObject(json))
    {
        skipped(bankFile);
        return bank;
    }
    bank.name = json["bank"].toString();
    if (const auto* patches = json["patches"].getArray())
        for (const auto& entry : *patches)
        {
            if (!entry.isObject())
                continue;
            MultisampleBankPatch patch;
            patch.patchName = textOr(entry, "patchName", {});
            patch.manifestPath = textOr(entry, "manifestPath", {});
            patch.target = textOr(entry, "target", {});
            patch.lowNote = valueOr<int>(entry, "lowNote", 36);
            patch.highNote = valueOr<int>(entry, "highNote", 84);
            patch.spacingSemitones = valueOr<int>(entry, "spacingSemitones", 3);
            patch.velocityLayers = valueOr<int>(entry, "velocityLayers", 5);
            patch.sampleCount = valueOr<int>(entry, "sampleCount", 0);
            patch.isOneShot = valueOr<bool>(entry, "isOneShot", false);
            bank.patches.push_back(patch);
        }
    bank.ok = !bank.patches.empty();
    return bank;
}

// Makes relative manifest paths absolute, which loadPatch relies on. A path that leads to no file
// is left as it is, and loadPatch then looks in the folder named after the patch.
MultisampleBank MultisampleLibrary::loadBank(const juce::File& root)
{
    auto bank = parseBank(root.getChildFile(bankFileName));
    for (auto& patch : bank.patches)
    {
        const bool absolute = juce::File::isAbsolutePath(patch.manifestPath);
        if (absolute && juce::File(patch.manifestPath).existsAsFile())
            continue;
        if (const auto relative = root.getChildFile(patch.manifestPath);
            patch.manifestPath.isNotEmpty() && relative.existsAsFile())
            patch.manifestPath = relative.getFullPathName();
    }
    return bank;
}

// The fallback place for a manifest. The bank root is searched for anew at each call.
juce::File MultisampleLibrary::resolvePatchDir(const juce::String& patchName)
{
    return resolveBankRoot().getChildFile(patchName);
}

MultisampleManifest MultisampleLibrary::loadPatch(const MultisampleBank& bank, const juce::String& patchName)
{
    for (const auto& patch : bank.patches)
    {
        // The first patch of that name wins; the comparison is case-sensitive.
        if (patch.patchName != patchName)
            continue;
        const bool named =
            juce::File::isAbsolutePath(patch.manifestPath) && juce::File(patch.manifestPath).existsAsFile();
        return loadManifest(named ? juce::File(patch.manifestPath)
                                  : resolvePatchDir(patchName).getChildFile(manifestFileName));
    }
    return {};
}

MultisampleManifest MultisampleLibrary::loadManifest(const juce::File& manifestFile)
{
    MultisampleManifest manifest;
    // Stands as the name when the file is missing or cannot be parsed.
    manifest.patchName = manifestFile.getFileNameWithoutExtension();
    if (!manifestFile.existsAsFile())
        return manifest;
    const auto json = util::parseJson(manifestFile.loadFileAsString());
    if (!util::isJsonObject(json))
    {
        skipped(manifestFile);
        return manifest;
    }

    manifest.patchName = textOr(json, "patchName", {});
    manifest.sampleRate = checked(valueOr<double>(json, "sampleRate", 44100.0), lowestRate, highestRate,
                                  44100.0, "sample rate", manifestFile);
    manifest.lowNote = valueOr<int>(json, "lowNote", 36);
    manifest.highNote = valueOr<int>(json, "highNote", 84);
    manifest.spacingSemitones = valueOr<int>(json, "spacingSemitones", 3);
    manifest.sustainSeconds = valueOr<double>(json, "sustainSeconds", 0.0);
    manifest.releaseSeconds = valueOr<double>(json, "releaseSeconds", 0.0);
    manifest.samplerReleaseMs = valueOr<double>(json, "samplerReleaseMs", 2220.0);
    manifest.loopEnabled = valueOr<bool>(json, "loopEnabled", false);
    // Times below 0 are the loop search's own business (it raises them); beyond an hour they are garbage.
    constexpr double anyBelow = std::numeric_limits<double>::lowest();
    manifest.loopStartSeconds = checked(valueOr<double>(json, "loopStartSeconds", 2.0), anyBelow,
                                        longestLoopSeconds, 2.0, "loop start", manifestFile);
    manifest.loopLengthSeconds = checked(valueOr<double>(json, "loopLengthSeconds", 3.0), anyBelow,
                                         longestLoopSeconds, 3.0, "loop length", manifestFile);
    const bool tailBoostKey = json.hasProperty("tailBoostEnabled");
    const auto folder = samplesFolder(json, manifestFile);

    if (const auto* samples = json["samples"].getArray())
        for (const auto& entry : *samples)
        {
            MultiSample sample;
            if (entry.isObject() && readSample(entry, manifest, folder, tailBoostKey, sample))
                manifest.samples.push_back(std::move(sample));
        }
    // Has to wait until all the samples are in, since a band depends on the velocities next to it.
    deriveVelocityBands(manifest);
    manifest.loaded = !manifest.samples.empty();
    return manifest;
}

// Splits 1 to 127 at the midpoints between the distinct velocities of the whole patch. Velocities
// 40 and 100 give the bands 1 to 70 and 71 to 127; a single velocity gets the full range. Samples
// of equal velocity share a band.
void MultisampleLibrary::deriveVelocityBands(MultisampleManifest& manifest)
{
    std::set<int> distinct;
    for (const auto& sample : manifest.samples)
        distinct.insert(sample.velocity);
    const std::vector<int> layers(distinct.begin(), distinct.end());
    for (auto& sample : manifest.samples)
    {
        const auto i =
            size_t(std::lower_bound(layers.begin(), layers.end(), sample.velocity) - layers.begin());
        sample.velLow = i == 0 ? 1 : (layers[i - 1] + layers[i]) / 2 + 1;
        sample.velHigh = i + 1 < layers.size() ? (layers[i] + layers[i + 1]) / 2 : 127;
    }
}
} // namespace quelto
