#include "session/DiskWriter.h"

#include "core/MessageThread.h"
#include "core/QueltoLogger.h"
#include "platform/SafeFile.h"
#include "platform/ThreadPriority.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <FLAC/stream_decoder.h>

namespace
{
constexpr int idleWaitMs = 100;
constexpr int outputBufferBytes = 16384;
constexpr int bitsPerSample = 24;
constexpr int fastestFlacQuality = 0;

void logFailure(const juce::String& message)
{
    QueltoLogger::log("DiskWriter", message);
}
} // namespace

DiskWriter::DiskWriter() : juce::Thread("QueltoDiskWriter")
{
    startThread(juce::Thread::Priority::background);
}

DiskWriter::~DiskWriter()
{
    // Saves already queued are the user's work: the thread runs them all before it returns, however long
    // that takes. Waiting without a time-out is deliberate; a killed thread would leave half a file.
    cancelling = true;
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread(-1);
}

void DiskWriter::enqueueWrite(const juce::String& path, const juce::AudioBuffer<float>& buffer,
                              double sampleRate, int numChannels, WriteMode mode,
                              std::function<void(bool)> onWritten)
{
    Job job;
    job.type = Write;
    job.path = path;
    job.sampleRate = sampleRate;
    job.numChannels = numChannels;
    job.mode = mode;
    job.onWritten = std::move(onWritten);
    const juce::ScopedLock hold(queueLock);
    job.buffer.makeCopyOf(buffer);
    jobs.push_back(std::move(job));
    ++savesQueued;
    wakeEvent.signal();
}

void DiskWriter::enqueueRead(const juce::String& path, ReadCallback onRead, bool priority)
{
    Job job;
    job.type = Read;
    job.path = path;
    job.onRead = std::move(onRead);
    const juce::ScopedLock hold(queueLock);
    if (priority)
        jobs.push_front(std::move(job));
    else
        jobs.push_back(std::move(job));
    wakeEvent.signal();
}

void DiskWriter::enqueueTask(std::function<void()> task, TaskKind kind)
{
    Job job;
    job.type = Task;
    job.task = std::move(task);
    job.kind = kind;
    const juce::ScopedLock hold(queueLock);
    jobs.push_back(std::move(job));
    if (kind == TaskKind::Durable)
        ++savesQueued;
    wakeEvent.signal();
}

bool DiskWriter::waitUntilIdle(int timeoutMs)
{
    jassert(!isDiskThread());
    auto reached = std::make_shared<juce::WaitableEvent>(true);
    enqueueTask([reached] { reached->signal(); });
    return reached->wait(timeoutMs);
}

bool DiskWriter::waitForSaves(int timeoutMs)
{
    jassert(!isDiskThread());
    uint64_t target = 0;
    {
        const juce::ScopedLock hold(queueLock);
        target = savesQueued;
    }
    std::unique_lock<std::mutex> wait(savesMutex);
    return savesProgress.wait_for(wait, std::chrono::milliseconds(timeoutMs),
                                  [&] { return savesDone >= target; });
}

void DiskWriter::run()
{
    quelto::platform::setCurrentThreadToUtilityPriority(); // the framework's background priority is a no-op
                                                           // here
    while (!threadShouldExit())
    {
        Job job;
        if (!takeNextJob(job))
        {
            wakeEvent.wait(idleWaitMs);
            continue;
        }
        runJob(job);
    }
    drainForShutdown();
}

bool DiskWriter::takeNextJob(Job& job)
{
    const juce::ScopedLock hold(queueLock);
    if (jobs.empty())
        return false;
    job = std::move(jobs.front());
    jobs.pop_front();
    return true;
}

void DiskWriter::drainForShutdown()
{
    // Writes and durable tasks run in their order; reads would only feed an instance that is going away, and
    // cancellable tasks are abandoned.
    Job job;
    while (takeNextJob(job))
    {
        const bool keep = job.type == Write || (job.type == Task && job.kind == TaskKind::Durable);
        if (keep)
            runJob(job);
        job = Job();
    }
}

void DiskWriter::runJob(Job& job)
{
    const bool isSave = job.type == Write || (job.type == Task && job.kind == TaskKind::Durable);
    runJobBody(job);
    if (isSave)
    {
        const std::lock_guard<std::mutex> hold(savesMutex);
        ++savesDone;
        savesProgress.notify_all();
    }
}

void DiskWriter::runJobBody(Job& job)
{
    switch (job.type)
    {
    case Task:
        if (job.task)
            job.task();
        break;
    case Read:
    {
        auto decoded = readFlac(juce::File(job.path));
        if (job.onRead)
            juce::MessageManager::callAsync(
                [onRead = std::move(job.onRead), buffer = std::move(decoded.buffer),
                 rate = decoded.sampleRate]() mutable { onRead(std::move(buffer), rate); });
        break;
    }
    case Write:
    {
        const juce::File file(job.path);
        bool whole = false;
        if (job.mode == WriteMode::KeepValidExisting && file.existsAsFile())
            whole = holdsAudio(file, job.buffer, job.numChannels);
        if (!whole)
            whole = writeFlacSafely(file, job.buffer, job.sampleRate, job.numChannels);
        if (job.onWritten)
            job.onWritten(whole);
        break;
    }
    default:
        break;
    }
}

namespace
{
std::unique_ptr<juce::AudioFormatReader> openFlac(const juce::File& file)
{
    if (!file.existsAsFile())
        return nullptr;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return nullptr;
    juce::FlacAudioFormat flac;
    return std::unique_ptr<juce::AudioFormatReader>(flac.createReaderFor(stream.release(), true));
}
} // namespace

bool DiskWriter::holdsAudio(const juce::File& file, const juce::AudioBuffer<float>& expected, int numChannels)
{
    const auto decoded = readFlac(file);
    if (!decoded.ok || decoded.buffer.getNumChannels() != numChannels ||
        decoded.buffer.getNumSamples() != expected.getNumSamples())
        return false;
    // 24-bit samples clip at full scale and round to within one step.
    constexpr float step = 1.0f / 8388608.0f;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* want = expected.getReadPointer(channel);
        const auto* got = decoded.buffer.getReadPointer(channel);
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (std::abs(juce::jlimit(-1.0f, 1.0f, want[i]) - got[i]) > 2.0f * step)
                return false;
    }
    return true;
}

namespace
{
// One whole decode through the codec library itself, which reports what the framework's reader hides: a
// file cut short or garbled decodes as silence there, here it fails.
struct FlacDecoding
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    FLAC__uint64 declared = 0;
    int decoded = 0;
    float scale = 0.0f;
    juce::String problem;

    static FLAC__StreamDecoderWriteStatus onFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const channels[], void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        const auto length = int(frame->header.blocksize);
        if (d.problem.isNotEmpty() || int(frame->header.channels) != d.buffer.getNumChannels() ||
            length > d.buffer.getNumSamples() - d.decoded)
        {
            d.problem = d.problem.isNotEmpty() ? d.problem : "its frames do not match its header";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        for (int c = 0; c < d.buffer.getNumChannels(); ++c)
        {
            auto* out = d.buffer.getWritePointer(c, d.decoded);
            for (int i = 0; i < length; ++i)
                out[i] = float(channels[c][i]) * d.scale;
        }
        d.decoded += length;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        if (info.total_samples == 0 || info.total_samples > FLAC__uint64(std::numeric_limits<int>::max()) ||
            info.channels < 1 || info.bits_per_sample < 4 || info.sample_rate == 0)
        {
            d.problem = "its header declares no usable audio";
            return;
        }
        d.declared = info.total_samples;
        d.sampleRate = double(info.sample_rate);
        d.scale = 1.0f / float(FLAC__uint64(1) << (info.bits_per_sample - 1));
        d.buffer.setSize(int(info.channels), int(info.total_samples));
    }

    static void onError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* context)
    {
        auto& d = *static_cast<FlacDecoding*>(context);
        if (d.problem.isEmpty())
            d.problem = FLAC__StreamDecoderErrorStatusString[status];
    }
};

juce::String decodeWhole(const juce::File& file, FlacDecoding& d)
{
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return "no decoder";
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    if (FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), FlacDecoding::onFrame,
                                       FlacDecoding::onMetadata, FlacDecoding::onError,
                                       &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_delete(decoder);
        return "it does not open";
    }
    const bool ran = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    const bool sumMatches = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    if (d.problem.isNotEmpty())
        return d.problem;
    if (!ran || d.declared == 0)
        return "it is not FLAC";
    if (FLAC__uint64(d.decoded) != d.declared)
        return "it ends after " + juce::String(d.decoded) + " of " + juce::String((juce::int64)d.declared) +
               " frames";
    if (!sumMatches)
        return "its checksum does not match";
    return {};
}
} // namespace

DiskWriter::Decoded DiskWriter::readFlac(const juce::File& file)
{
    Decoded decoded;
    if (!file.existsAsFile())
        return decoded;
    FlacDecoding d;
    if (const auto problem = decodeWhole(file, d); problem.isNotEmpty())
    {
        QueltoLogger::log("Storage",
                          "Skipped the unreadable audio file " + file.getFileName() + ": " + problem);
        return decoded;
    }
    decoded.buffer = std::move(d.buffer);
    decoded.sampleRate = d.sampleRate;
    decoded.ok = true;
    return decoded;
}

bool DiskWriter::probeFlac(const juce::File& file, int& numChannels, juce::int64& numSamples,
                           double& sampleRate)
{
    auto reader = openFlac(file);
    if (reader == nullptr)
        return false;
    numChannels = static_cast<int>(reader->numChannels);
    numSamples = reader->lengthInSamples;
    sampleRate = reader->sampleRate;
    return true;
}

bool DiskWriter::writeFlacSafely(const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                 double sampleRate, int numChannels)
{
    numChannels = juce::jmin(numChannels, buffer.getNumChannels());
    if (numChannels < 1 || sampleRate <= 0.0)
    {
        logFailure("Nothing to write for " + file.getFullPathName());
        return false;
    }
    auto write = [&](const juce::File& temporary) {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary, outputBufferBytes);
        if (!stream->openedOk())
            return false;
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            flac.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels),
                                 bitsPerSample, {}, fastestFlacQuality));
        if (writer == nullptr)
            return false;
        auto* ownedStream = stream.release(); // the writer owns the stream from here
        juce::ignoreUnused(ownedStream);
        const bool written = writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        writer.reset(); // finishes the stream and closes the file
        return written;
    };
    // A full disk can fail a buffered write without a word, so the file is decoded and compared.
    auto check = [&](const juce::File& temporary) { return holdsAudio(temporary, buffer, numChannels); };
    const auto result = quelto::platform::replaceFileSafely(file, write, check);
    if (result.failed())
        logFailure("Layer file not written: " + result.getErrorMessage());
    return result.wasOk();
}
