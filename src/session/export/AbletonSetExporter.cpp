/*
 * Turns a list of riffs into a Live set: each riff is mixed down to one WAV, and a gzip-compressed
 * XML document places those WAVs as clips on a track and scene of their own. `exportSet` gathers
 * copies of all the inputs into a `Job` and queues it with the disk writer, where `run` carries it
 * out without touching the exporter. The order inside `run` matters: the WAVs come before the XML,
 * because the clip entries record the size of the files on disk. Labels, file names and lengths
 * come from shared helpers, so audio and document agree. Progress, success and failure go back to
 * the message thread.
 */
#include "session/export/AbletonSetExporter.h"

#include "platform/Folders.h"
#include "platform/SafeFile.h"
#include "session/export/ExportAudio.h"
#include "session/SessionManager.h"

namespace
{
constexpr float normalisedPeak = 0.98f;
constexpr double fadeSeconds = 2.0;
// A set file is a gzip file (RFC 1952), the form of Live's own set files: zlib's largest window, with 16
// added to ask for the gzip header and trailer instead of a bare zlib stream.
constexpr int setCompressionLevel = 9;
constexpr int gzipWindowBits = 15 + 16;

// Fixed notation with six places, so 120 becomes "120.000000".
juce::String sixDecimals(double value)
{
    return juce::String(value, 6);
}

// The index counts from zero but the label from one: an unnamed riff at index 0 is "Riff 1".
juce::String labelOf(const Riff& riff, int index)
{
    return riff.name.isNotEmpty() ? riff.name : "Riff " + juce::String(index + 1);
}

// Counts four beats to the bar: 4 bars at 120 are 8 seconds. A riff with no bars gets 2 seconds,
// the same fallback that `renderMixdownWav` uses, so the clip and its audio stay equally long.
double secondsOf(const Riff& riff, double tempo)
{
    const double seconds = riff.bars * 4.0 * 60.0 / tempo;
    return seconds > 0.0 ? seconds : 2.0;
}

// The parent owns the new element; the pointer is good only while the parent lives.
juce::XmlElement* child(juce::XmlElement& parent, const char* name)
{
    return parent.createNewChildElement(name);
}

juce::XmlElement* valued(juce::XmlElement& parent, const char* name, const juce::String& value)
{
    auto* element = child(parent, name);
    element->setAttribute("Value", value);
    return element;
}

void addClip(juce::XmlElement& value, const Riff& riff, int index, double tempo, const juce::String& folder,
             const juce::String& fileName)
{
    const double seconds = secondsOf(riff, tempo);
    const double beats = tempo * seconds / 60.0;
    const auto label = labelOf(riff, index);
    auto* clip = child(value, "AudioClip");
    // Ids are spaced by 10000 per riff so that they cannot meet: index 0 has track 10000, clip
    // 10100 and scene 15000, index 1 has 20000, 20100 and 25000.
    clip->setAttribute("Id", juce::String(10000 * index + 10100));
    valued(*clip, "Name", label);
    valued(*clip, "CurrentStart", "0");
    valued(*clip, "CurrentEnd", sixDecimals(beats));
    auto* fileRef = child(*child(*clip, "SampleRef"), "FileRef");
    valued(*fileRef, "RelativePath", fileName);
    const auto path = folder + "/" + fileName;
    valued(*fileRef, "Path", path);
    // The size is read from the finished mixdown, so the file must be written before the document
    // is built; a file that is not there counts as 0.
    const juce::File audio(path);
    valued(*fileRef, "OriginalFileSize", juce::String(audio.existsAsFile() ? audio.getSize() : 0));
    valued(*fileRef, "OriginalCrc", "0");
    valued(*clip, "IsWarped", "true");
    // Two markers pin the clip's ends to the beat grid: for 4 bars at 120, second 0 is beat 0 and
    // second 8 is beat 16.
    auto* markers = child(*clip, "WarpMarkers");
    auto* first = child(*markers, "WarpMarker");
    first->setAttribute("SecTime", "0");
    first->setAttribute("BeatTime", "0");
    auto* last = child(*markers, "WarpMarker");
    last->setAttribute("SecTime", sixDecimals(seconds));
    last->setAttribute("BeatTime", sixDecimals(beats));
}
} // namespace

// All that `run` needs, held by value, so later changes to the riffs, the tempo or the exporter's
// callbacks do not reach an export already queued.
struct AbletonSetExporter::Job
{
    std::vector<Riff> riffs;
    juce::String jamName;
    double tempo = 120.0;
    juce::File root;
    std::function<void(juce::String, int, int, int, juce::String)> progress;
    std::function<void(juce::File, juce::String, juce::File)> succeed;
    std::function<void(juce::String)> fail;
    std::function<bool()> cancelled;
};

AbletonSetExporter::AbletonSetExporter(SessionManager& manager, QueltoAudioState& sharedState)
    : sessionManager(manager), state(sharedState)
{
}

// The result runs parallel to `riffs`: name i belongs to riff i. Repeated stems are numbered from
// 2, so "Loop", "loop", "Loop" give "Loop.wav", "loop_2.wav", "Loop_3.wav".
juce::StringArray AbletonSetExporter::mixdownFileNames(const std::vector<Riff>& riffs)
{
    juce::StringArray names;
    for (size_t i = 0; i < riffs.size(); ++i)
    {
        // A riff without a name is filed under its label, not as a hidden ".wav".
        const auto stem =
            quelto::exporting::asFileName(labelOf(riffs[i], int(i)).replace(" ", "_").replace("/", "_"));
        auto name = stem + ".wav";
        for (int suffix = 2; names.contains(name, true); ++suffix) // alike on a case-blind disk
            name = stem + "_" + juce::String(suffix) + ".wav";
        names.add(name);
    }
    return names;
}

// An empty list returns at once, without calling any callback.
void AbletonSetExporter::exportSet(const std::vector<Riff>& riffs, const juce::File& root)
{
    if (riffs.empty())
        return;
    Job job;
    for (const auto& riff : riffs)
        job.riffs.push_back(riff.deepCopy());
    job.jamName = sessionManager.getJamName();
    const double bpm = state.bpm.load();
    // The tempo is a divisor in the length calculations, so zero, negative and non-finite values
    // are replaced here, once for the whole job.
    job.tempo = bpm > 0.0 && std::isfinite(bpm) ? bpm : 120.0;
    job.root = root;
    // The callbacks below capture this token and copies of the handlers, not `this`, because the
    // job runs later on another thread.
    const auto token = liveness.token();
    job.progress = [token, report = onProgress](juce::String phase, int ms, int index, int count,
                                                juce::String path) {
        if (report)
            quelto::postToMessageThread(token, [=] { report(phase, ms, index, count, path); });
    };
    job.succeed = [token, done = onComplete](juce::File folder, juce::String text, juce::File set) {
        if (done)
            quelto::postToMessageThread(token, [=] { done(folder, text, set); });
    };
    // The reason is logged even when no failure handler is set.
    job.fail = [token, failed = onFailed](juce::String reason) {
        juce::Logger::writeToLog("[ALS Export] Failed: " + reason);
        if (failed)
            quelto::postToMessageThread(token, [=] { failed(reason); });
    };
    auto& writer = sessionManager.getDiskWriter();
    job.cancelled = [&writer] { return writer.isCancelling(); };
    writer.enqueueTask([job = std::move(job)] { run(job); }, DiskWriter::TaskKind::Export);
}

// Returns the written file, or an empty `File` if writing failed, which `run` tests for.
juce::File AbletonSetExporter::renderMixdownWav(const Riff& riff, const juce::File& folder,
                                                const juce::String& fileName, double tempo)
{
    const double rate = riff.sourceSampleRate > 0.0 ? riff.sourceSampleRate : 44100.0;
    // In samples: 4 bars at 120 and 44100 Hz give 0.5 * 44100 * 16 = 352800, or 8 seconds.
    int n = int(60.0 / tempo * rate * 4.0 * riff.bars);
    if (n < 1)
        n = int(2.0 * rate);
    juce::AudioBuffer<float> mix(2, n);
    mix.clear();
    for (int slot = 0; slot < riff.numSlots(); ++slot)
    {
        const auto& recorded = riff.layerBuffers[size_t(slot)];
        if (recorded.getNumSamples() == 0 || recorded.getNumChannels() == 0 || riff.mutedOf(slot))
            continue;
        // Layers of another tempo are brought to the export tempo first, so the clip is whole bars long.
        const auto layer =
            quelto::exporting::resampleToTempo(recorded, quelto::exporting::layerTempo(riff, slot), tempo);
        const int length = layer.getNumSamples();
        // A zero length would keep the repeat loop below from ever advancing.
        if (length == 0)
            continue;
        const float gain = riff.gainOf(slot) * riff.faderLevelOf(slot);
        for (int c = 0; c < 2; ++c)
        {
            // A mono layer feeds both sides; of a layer with more than two channels only the first
            // two are used.
            const int source = std::min(c, layer.getNumChannels() - 1);
            // Shorter layers repeat to fill the mix and the last pass is cut: with n = 352800 and
            // a length of 100000, the fourth pass adds 52800 samples.
            for (int start = 0; start < n; start += length)
                mix.addFrom(c, start, layer, source, 0, std::min(length, n - start), gain);
        }
    }
    // One gain for both channels keeps their balance, and it lifts quiet mixes as well as lowering
    // loud ones: a peak of 1.96 is halved. A silent mix is left alone, as its peak cannot be
    // divided by.
    if (const float peak = mix.getMagnitude(0, n); peak > 0.0f)
        mix.applyGain(normalisedPeak / peak);
    // The fade takes at most a quarter of the clip: 2 seconds of an 8-second clip, but 1 second of
    // a 4-second one.
    const int m = std::min(n / 4, int(fadeSeconds * rate));
    for (int j = 0; j < m; ++j)
    {
        const float x = float(j) / float(m);
        // A smooth S-curve, flat at both ends: the gain is 1 at the start of the fade, 0.5 halfway
        // and close to 0 at the last sample.
        const float g = 1.0f - x * x * (3.0f - 2.0f * x);
        for (int c = 0; c < 2; ++c)
            mix.setSample(c, n - m + j, mix.getSample(c, n - m + j) * g);
    }
    const auto file = folder.getChildFile(fileName);
    return quelto::exporting::writeWav(file, mix, rate) ? file : juce::File();
}

// Riff i sits in slot i of track i, so the clips form a diagonal and scene i holds that riff
// alone. `fileNames` must be in the order of `riffs`.
std::unique_ptr<juce::XmlElement>
AbletonSetExporter::buildSetFromTemplate(const std::vector<Riff>& riffs, double tempo,
                                         const juce::String& audioFolderPath,
                                         const juce::StringArray& fileNames)
{
    const int count = int(riffs.size());
    auto root = std::make_unique<juce::XmlElement>("Ableton");
    root->setAttribute("MajorVersion", "11");
    root->setAttribute("MinorVersion", "0");
    root->setAttribute("SchemaChangeCount", "1");
    root->setAttribute("MinorVersion2", "0");
    auto* set = child(*root, "LiveSet");
    // Lies above every id given out below: with two riffs it is 30000, while the highest scene id
    // is 25000.
    valued(*set, "NextPointeeId", juce::String(10000 * (count + 1)));
    auto* tempoElement = child(*set, "Tempo");
    valued(*tempoElement, "Manual", sixDecimals(tempo));
    child(*child(*tempoElement, "Automation"), "Events");

    auto* tracks = child(*set, "Tracks");
    for (int i = 0; i < count; ++i)
    {
        const auto label = labelOf(riffs[size_t(i)], i);
        auto* track = child(*tracks, "AudioTrack");
        track->setAttribute("Id", juce::String(10000 * (i + 1)));
        auto* name = child(*track, "Name");
        valued(*name, "EffectiveName", label);
        valued(*name, "UserName", label);
        valued(*track, "Color", "14");
        valued(*track, "TrackDelay", "0");
        child(*track, "AutomationEnvelopes");
        auto* slots = child(*track, "ClipSlots");
        // Every track needs one slot per scene, so the empty ones are written too. The outer
        // `ClipSlot` carries the id, the inner one the content.
        for (int j = 0; j < count; ++j)
        {
            auto* outer = child(*slots, "ClipSlot");
            outer->setAttribute("Id", juce::String(j));
            auto* value = child(*child(*outer, "ClipSlot"), "Value");
            if (j == i)
                addClip(*value, riffs[size_t(i)], i, tempo, audioFolderPath, fileNames[i]);
        }
        auto* chain = child(*track, "DeviceChain");
        child(*chain, "SignalModulations");
        child(*child(*chain, "MainChain"), "Devices");
    }
    auto* scenes = child(*set, "Scenes");
    for (int i = 0; i < count; ++i)
    {
        auto* scene = child(*scenes, "Scene");
        scene->setAttribute("Id", juce::String(10000 * i + 15000));
        valued(*scene, "Name", labelOf(riffs[size_t(i)], i));
        valued(*scene, "Color", "14");
        child(*scene, "FollowAction");
    }
    return root;
}

// Ends in exactly one call of `fail` or `succeed`. Once the audio folder exists, each failure path
// deletes it before reporting.
void AbletonSetExporter::run(const Job& job)
{
    // The counter is unsigned, so the difference stays right even if it wraps during the export.
    const auto start = juce::Time::getMillisecondCounter();
    const int count = int(job.riffs.size());
    auto elapsed = [start] { return int(juce::Time::getMillisecondCounter() - start); };
    auto log = [&](const char* step) {
        juce::Logger::writeToLog("[ALS Export] " + juce::String(step) + " at " + juce::String(elapsed()) +
                                 "ms");
    };
    job.progress("starting", elapsed(), 0, count, {});

    const auto base = job.root != juce::File() ? job.root : quelto::platform::queltoDocumentsFolder();
    const auto folder = base.getChildFile("Exports");
    const auto baseName = "Ableton_" + quelto::exporting::asFileName(job.jamName.replace(" ", "_")) + "_" +
                          juce::Time::getCurrentTime().formatted("%Y%m%d_%H%M%S");
    // Stays in place after a successful export, because the set refers to the WAVs in it by full
    // path.
    const auto audioFolder = folder.getChildFile("ALS_Temp_" + baseName);
    if (!audioFolder.createDirectory())
        return job.fail("cannot create " + audioFolder.getFullPathName());

    log("rendering mixdowns");
    const auto fileNames = mixdownFileNames(job.riffs);
    for (int i = 0; i < count; ++i)
    {
        // Checked between riffs only, so a mixdown that has begun is finished before the export
        // gives way.
        if (job.cancelled())
        {
            audioFolder.deleteRecursively();
            return job.fail("the instrument is shutting down");
        }
        job.progress("rendering", elapsed(), i, count, {});
        if (renderMixdownWav(job.riffs[size_t(i)], audioFolder, fileNames[i], job.tempo) == juce::File())
        {
            audioFolder.deleteRecursively();
            return job.fail("the mixdown of " + labelOf(job.riffs[size_t(i)], i) + " could not be written");
        }
    }
    log("mixdowns done");
    log("building XML");
    job.progress("compressing", elapsed(), count, count, {});
    const auto document =
        buildSetFromTemplate(job.riffs, job.tempo, audioFolder.getFullPathName(), fileNames);
    log("compressing");

    const auto setFile = folder.getChildFile(baseName + ".als");
    const auto written = quelto::platform::replaceFileSafely(setFile, [&](const juce::File& temporary) {
        juce::FileOutputStream file(temporary);
        if (!file.openedOk())
            return false;
        {
            juce::GZIPCompressorOutputStream gzip(file, setCompressionLevel, gzipWindowBits);
            document->writeTo(gzip);
            // Flushing finishes the gzip stream, trailer included, so nothing may be written to it
            // afterwards.
            gzip.flush();
        }
        file.flush();
        // Asked after the flush, so that a write that fails late, on a full disk for instance,
        // still counts as a failure.
        return file.getStatus().wasOk();
    });
    if (written.failed())
    {
        audioFolder.deleteRecursively();
        return job.fail(written.getErrorMessage());
    }
    log("als written");
    job.progress("done", elapsed(), count, count, setFile.getFullPathName());
    job.succeed(folder, "Ableton Export (" + juce::String(count) + " riffs)", setFile);
}
