/*
 * Renders one riff into one zip archive. On the message thread `exportRiff` packs a deep copy of
 * the riff, the tempo and the callbacks into a job, and `run` works from that job alone on the
 * export thread. It resamples the layers, writes stems, builds and finishes the mix, encodes it,
 * adds the link file and zips the working folder. Each way out of `run` calls exactly one of the
 * job's `succeed` and `fail`.
 */
#include "session/export/RiffExporter.h"

#include "DSP/dynamics/SoftClipper.h"
#include "platform/Folders.h"
#include "platform/SafeFile.h"
#include "platform/Spawn.h"
#include "session/export/ArchiveEntries.h"
#include "session/export/ExportAudio.h"
#include "session/SessionManager.h"

#include <thread>

namespace
{
constexpr float normalisedPeak = 0.98f;
constexpr float silentPeak = 0.00001f;
constexpr double fadeSeconds = 2.0;
constexpr auto encoderTimeout = std::chrono::minutes(5);

// The first word of the jam's name: "Late-night jam" gives "Late" and a blank name gives "Jam". A
// name that begins with "-" or "_" has an empty first token and is kept whole.
juce::String jamWord(const juce::String& jamName)
{
    const auto trimmed = jamName.trim();
    if (trimmed.isEmpty())
        return "Jam";
    const auto first = juce::StringArray::fromTokens(trimmed, " \t-_", {})[0];
    return first.isEmpty() ? trimmed : first;
}

juce::String riffNumber(const juce::String& riffName)
{
    auto number = riffName.trim();
    // The longest prefix comes first; with "Riff " ahead, "Riff #3" would come out as "#3". A name
    // without a prefix stays whole, and a bare "Riff" leaves an empty number.
    for (const char* prefix : {"Riff #", "Riff ", "Riff"})
        if (number.startsWithIgnoreCase(prefix))
        {
            number = number.substring(juce::String(prefix).length()).trim();
            break;
        }
    return number;
}

// A step of the job, logged with its time since the start.
struct StepLog
{
    juce::uint32 start = juce::Time::getMillisecondCounter();
    void operator()(const char* step) const
    {
        // The unsigned difference stays right even when the millisecond counter wraps between the
        // two readings.
        juce::Logger::writeToLog("[Export] " + juce::String(step) + " at " +
                                 juce::String(juce::Time::getMillisecondCounter() - start) + "ms");
    }
};

using Layers = std::vector<juce::AudioBuffer<float>>;

// Every slot's audio at the export tempo, one thread per slot; empty slots stay empty.
Layers layersAtTempo(const Riff& riff, double tempo)
{
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves; no lock is needed.
    Layers layers(static_cast<size_t>(riff.numSlots()));
    std::vector<std::thread> workers;
    // `slot` is captured by value, since the loop changes it while the threads run.
    for (int slot = 0; slot < riff.numSlots(); ++slot)
        workers.emplace_back([&, slot] {
            const auto& source = riff.layerBuffers[size_t(slot)];
            if (source.getNumSamples() > 0)
                layers[size_t(slot)] = quelto::exporting::resampleToTempo(
                    source, quelto::exporting::layerTempo(riff, slot), tempo);
        });
    for (auto& worker : workers)
        worker.join();
    return layers;
}

// A WAV stem per slot that holds audio, muted or not, one thread per slot; false when any was not written.
bool writeStems(const Layers& layers, const juce::File& folder, const juce::String& display, double rate)
{
    // Chars and not bools: a vector of bool packs its elements into shared bytes, and threads
    // writing neighbouring slots would race. Slots without audio keep their 1 and so count as
    // written.
    std::vector<char> written(layers.size(), 1);
    std::vector<std::thread> workers;
    for (size_t slot = 0; slot < layers.size(); ++slot)
        if (layers[slot].getNumSamples() > 0)
            workers.emplace_back([&, slot] {
                // The number comes from the slot, not from a count of stems, so audio in the first
                // and third slots gives "Layer 1" and "Layer 3".
                const auto file =
                    folder.getChildFile(display + " Layer " + juce::String(int(slot) + 1) + ".wav");
                written[slot] = quelto::exporting::writeWav(file, layers[slot], rate) ? 1 : 0;
            });
    for (auto& worker : workers)
        worker.join();
    return std::find(written.begin(), written.end(), 0) == written.end();
}

// The unmuted layers at their fader levels, each repeated end to end over `length` samples; a mono layer
// feeds both channels.
juce::AudioBuffer<float> mixLayers(const Riff& riff, const Layers& layers, int length)
{
    juce::AudioBuffer<float> mix(2, std::max(0, length));
    mix.clear();
    for (int slot = 0; slot < int(layers.size()); ++slot)
    {
        const auto& layer = layers[size_t(slot)];
        const int n = layer.getNumSamples();
        // Skipping an empty layer is also what lets the loop below end, as it advances by `n`.
        if (n == 0 || riff.mutedOf(slot))
            continue;
        const float gain = riff.faderLevelOf(slot);
        for (int c = 0; c < 2; ++c)
        {
            const int source = std::min(c, layer.getNumChannels() - 1);
            // The last repeat is cut to fit: a layer of 1000 samples in a mix of 2500 is added as
            // 1000, 1000 and 500.
            for (int start = 0; start < length; start += n)
                mix.addFrom(c, start, layer, source, 0, std::min(n, length - start), gain);
        }
    }
    return mix;
}

// Brings the peak to `normalisedPeak`, louder or quieter; a silent mix stays silent.
void normalise(juce::AudioBuffer<float>& mix)
{
    // The threshold avoids a division by zero and keeps near-silence from being raised to full
    // level. A peak of 0.5 gets a gain of 1.96.
    if (const float peak = mix.getMagnitude(0, mix.getNumSamples()); peak > silentPeak)
        mix.applyGain(normalisedPeak / peak);
}

// A cubic fade over the last two seconds (or the whole mix when shorter), then the soft clipper.
void fadeOutAndClip(juce::AudioBuffer<float>& mix, double rate)
{
    const int length = mix.getNumSamples();
    // At 44100 Hz this is 88200 samples. The gain starts at 1, so there is no jump, and is 0.125
    // halfway. An empty mix gives 0, and the loop with its division by `fade` does not run.
    const int fade = std::min(length, int(fadeSeconds * rate));
    for (int k = 0; k < fade; ++k)
    {
        const float g = std::pow(1.0f - float(k) / float(fade), 3.0f);
        for (int c = 0; c < 2; ++c)
            mix.setSample(c, length - fade + k, mix.getSample(c, length - fade + k) * g);
    }
    quelto::dsp::SoftClipper clipper;
    clipper.process(mix, true, length);
}

// Encodes the mixdown to MP3 when an encoder is there and succeeds; otherwise keeps it as the WAV. False
// only when the WAV cannot be kept either. A quit (`cancelled`) stops the encoder.
bool encodeOrKeepAsWav(const juce::File& encoder, const juce::File& temporaryMix, const juce::File& mp3,
                       const juce::File& wav, const std::function<bool()>& cancelled)
{
    if (encoder != juce::File())
    {
        const auto result =
            quelto::platform::runProgram({encoder.getFullPathName(), "-b", "320", "-q", "5", "--silent",
                                          temporaryMix.getFullPathName(), mp3.getFullPathName()},
                                         encoderTimeout, cancelled);
        // A zero exit code alone is not enough: the encoder must also have finished in time and
        // left a file with something in it.
        if (result.has_value() && !result->timedOut && result->exitCode == 0 && mp3.getSize() > 0)
        {
            // The temporary mix has a .wav extension, so `writeArchive` would pack it beside the
            // MP3 if it stayed.
            temporaryMix.deleteFile();
            return true;
        }
        if (!cancelled())
            juce::Logger::writeToLog("[Export] The MP3 encoder failed; the mixdown stays a WAV");
        mp3.deleteFile(); // a partial MP3 never goes into the archive
    }
    return temporaryMix.moveFileTo(wav);
}

// The stems, the mixdown and the link file of the working folder, stored uncompressed in one archive.
juce::Result writeArchive(const juce::File& work, const juce::File& archive)
{
    juce::ZipFile::Builder builder;
    // Only the top level of the folder is read, and entries are stored under their bare file
    // names, so the archive has no folders inside.
    for (const auto& entry : juce::RangedDirectoryIterator(work, false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (file.hasFileExtension(".wav;.mp3;.queltolink"))
            builder.addFile(file, 0, file.getFileName());
    }
    return quelto::platform::replaceFileSafely(archive, [&](const juce::File& temporary) {
        {
            // The inner block closes the stream before the entries are marked, because that step
            // opens the same file again for reading and writing. Marking works on the temporary
            // file, and its failure fails the whole replacement.
            juce::FileOutputStream out(temporary);
            if (!out.openedOk() || !builder.writeToStream(out, nullptr) ||
                (out.flush(), out.getStatus().failed()))
                return false;
        }
        return quelto::exporting::markEntriesAsMadeOnUnix(temporary);
    });
}
} // namespace

// Holds all that `run` needs by value, so the export thread does not read the exporter's members
// while the message thread may change them.
struct RiffExporter::Job
{
    Riff riff;
    juce::String jamName;
    double tempo = 120.0;
    int minSeconds = defaultMinSeconds;
    juce::File encoder;
    std::function<void(juce::File, juce::String, juce::File)> succeed;
    std::function<void(juce::String, juce::String)> fail;
    std::function<bool()> cancelled;
};

RiffExporter::RiffExporter(SessionManager& manager, QueltoAudioState& sharedState)
    : sessionManager(manager), state(sharedState)
{
}

// "Late Night" with "Riff #3" gives "Late 3" and "Late_3". Only `baseName` is fit for a path;
// `run` passes `displayName` through `asFileName` before using it in file names.
RiffExporter::Names RiffExporter::namesFor(const juce::String& jamName, const juce::String& riffName)
{
    const auto word = jamWord(jamName);
    const auto number = riffNumber(riffName);
    Names names;
    names.displayName = word + " " + number;
    names.baseName = quelto::exporting::asFileName(word.replace(" ", "_")) + "_" +
                     quelto::exporting::asFileName(number.replace(" ", "_"));
    return names;
}

juce::File RiffExporter::exportFolder()
{
    return quelto::platform::queltoDocumentsFolder().getChildFile("Exports");
}

juce::File RiffExporter::findEncoder()
{
    return quelto::platform::findExecutable("lame",
                                            {juce::File("/opt/homebrew/bin/lame"),
                                             juce::File("/usr/local/bin/lame"), juce::File("/usr/bin/lame")});
}

juce::String RiffExporter::linkFileText(const juce::String& jamName, const juce::Uuid& riffId)
{
    // The `var` below takes a counted reference to the object and frees it, so there is no delete
    // here.
    auto* link = new juce::DynamicObject();
    link->setProperty("jam_name", jamName);
    link->setProperty("riff_id", quelto::riffIdToText(riffId));
    // Existing CRLF pairs are folded to LF first; otherwise the second replacement would turn each
    // into CR CR LF.
    return juce::JSON::toString(juce::var(link), false).replace("\r\n", "\n").replace("\n", "\r\n");
}

void RiffExporter::exportRiff(const Riff& riff, int minSeconds)
{
    Job job;
    // The task runs later on another thread, so it needs audio of its own that does not change
    // with the history.
    job.riff = riff.deepCopy();
    job.jamName = sessionManager.getJamName();
    // Zero, negative, infinite and NaN tempos all become 120, since `run` divides by this value.
    job.tempo = state.bpm.load() > 0.0 && std::isfinite(state.bpm.load()) ? state.bpm.load() : 120.0;
    // A request of 0 seconds becomes 30, and one of 5000 becomes 3600.
    job.minSeconds = minSeconds < 1 ? defaultMinSeconds : std::min(minSeconds, maxSeconds);
    job.encoder = encoder ? encoder() : juce::File();
    const auto token = liveness.token();
    // The callback is copied now, so assigning a new `onComplete` affects only later exports. The
    // lambda holds a liveness token and not `this`.
    job.succeed = [token, done = onComplete](juce::File folder, juce::String name, juce::File archive) {
        if (done)
            quelto::postToMessageThread(token, [=] { done(folder, name, archive); });
    };
    job.fail = [token, failed = onFailed](juce::String name, juce::String reason) {
        juce::Logger::writeToLog("[Export] Failed: " + reason);
        if (failed)
            quelto::postToMessageThread(token, [=] { failed(name, reason); });
    };
    auto& writer = sessionManager.getDiskWriter();
    // The writer is held by reference, so it must outlive the tasks it is given.
    job.cancelled = [&writer] { return writer.isCancelling(); };
    writer.enqueueTask([job = std::move(job)] { run(job); }, DiskWriter::TaskKind::Export);
}

void RiffExporter::run(const Job& job)
{
    using namespace quelto::exporting;
    const StepLog log;
    const auto names = namesFor(job.jamName, job.riff.name);
    const auto display = asFileName(names.displayName);
    const double rate = job.riff.sourceSampleRate > 0.0 ? job.riff.sourceSampleRate : 44100.0;
    // A bar of four beats lasts 240 / tempo seconds. At 120 BPM, 30 seconds need 15 bars, so an
    // 8-bar riff is extended to 15 and a 32-bar riff keeps its 32. The result need not be whole:
    // 100 BPM gives 12.5.
    const double bars = std::max(double(job.riff.bars), job.tempo * job.minSeconds / 240.0);
    const auto folder = exportFolder();
    const auto work = folder.getChildFile("Export_Temp_" + names.baseName);
    // A folder left by an interrupted export must not bring its old stems along.
    work.deleteRecursively();
    if (!work.createDirectory())
        return job.fail(names.displayName, "cannot create " + work.getFullPathName());

    // Once the working folder exists, each failure and each cancellation leaves through here, so
    // the folder is removed before the reason is reported.
    auto finish = [&](const juce::String& reason) {
        work.deleteRecursively();
        job.fail(names.displayName, reason);
    };
    // Checked between the steps, each of which can take seconds for a long mixdown, so a quit is not held.
    const auto shuttingDown = "the instrument is shutting down";

    const auto layers = layersAtTempo(job.riff, job.tempo);
    log("resample done");
    const bool stemsWritten = writeStems(layers, work, display, rate);
    log("stems written");
    if (!stemsWritten)
        return finish("a stem could not be written");
    if (job.cancelled())
        return finish(shuttingDown);

    // For 15 bars at 120 BPM and 44100 Hz this is 1323000 samples, or 30 seconds. The cap of 3600
    // seconds also limits riffs whose own bars last longer, which `minSeconds` does not do.
    const auto length = int(std::min(rate * 60.0 / job.tempo * 4.0 * bars, rate * maxSeconds));
    auto mix = mixLayers(job.riff, layers, length);
    log("mixdown built");
    // The peak is measured before the fade, so a loud ending still counts towards the gain for the
    // whole mix.
    normalise(mix);
    log("normalization done");
    fadeOutAndClip(mix, rate);
    log("fade+clip done");
    if (job.cancelled())
        return finish(shuttingDown);

    // This file does not last until the archive is built: the next step deletes it after a good
    // encode or renames it to the final WAV.
    const auto temporaryMix = work.getChildFile(display + "_Temp.wav");
    if (!writeWav(temporaryMix, mix, rate))
        return finish("the mixdown could not be written");
    log("mixdown WAV written");
    if (job.cancelled())
        return finish(shuttingDown);
    if (!encodeOrKeepAsWav(job.encoder, temporaryMix, work.getChildFile(display + ".mp3"),
                           work.getChildFile(display + ".wav"), job.cancelled))
        return finish("the mixdown could not be kept");
    log("mp3 done");
    if (job.cancelled())
        return finish(shuttingDown);

    // The link holds the full jam name, not the shortened word used in the file names.
    if (quelto::platform::replaceFileSafely(work.getChildFile(display + ".queltolink"),
                                            linkFileText(job.jamName, job.riff.id))
            .failed())
        return finish("the link file could not be written");

    // The archive lies beside the working folder, not in it, so it cannot pack itself and it
    // survives the cleanup.
    const auto archive = folder.getChildFile("Export_" + names.baseName + ".zip");
    if (const auto written = writeArchive(work, archive); written.failed())
        return finish("the archive could not be written: " + written.getErrorMessage());
    log("zip done");
    work.deleteRecursively();
    log("cleanup done");
    job.succeed(folder, names.displayName, archive);
}
