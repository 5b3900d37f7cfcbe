/*
 * Takes file work off the calling threads: a disk thread runs saves, reads and tasks from one
 * queue, and a second thread runs exports, so that a long export does not hold up a save. The
 * enqueue calls put a job in under `queueLock` and wake the disk thread, which takes it out and
 * runs it unlocked. Two counters, saves queued and saves done, let a caller wait for the saves
 * made so far. Each FLAC write comes with a check that decodes the file again and compares the
 * samples. On destruction, queued saves still run while a time budget lasts.
 */
#include "session/DiskWriter.h"

#include "core/FlacReading.h"
#include "core/MessageThread.h"
#include "core/QueltoLogger.h"
#include "platform/SafeFile.h"
#include "platform/ThreadPriority.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr int idleWaitMs = 100;
constexpr int outputBufferBytes = 16384;
// Tied to `step` in holdsAudio, which is one 24-bit step. A 16-bit file has steps 256 times as
// coarse and would fail the comparison after writing.
constexpr int bitsPerSample = 24;
constexpr int fastestFlacQuality = 0;

void logFailure(const juce::String& message)
{
    QueltoLogger::log("DiskWriter", message);
}
} // namespace

// Runs the exports one at a time, in the order queued, beside the disk thread. Stopping finishes the export
// in hand (which watches `isCancelling`) and drops the queued ones.
class DiskWriter::ExportThread : private juce::Thread
{
public:
    ExportThread() : juce::Thread("QueltoExporter") { startThread(juce::Thread::Priority::background); }
    ~ExportThread() override { stop(); }

    void add(std::function<void()> task)
    {
        const juce::ScopedLock hold(lock);
        tasks.push_back(std::move(task));
        ++inHand;
        wake.signal();
    }

    int exportsInHand() const noexcept { return inHand.load(); }

    void beginStopping()
    {
        signalThreadShouldExit();
        wake.signal();
    }

    void stop()
    {
        beginStopping();
        waitForThreadToExit(-1);
        // Declared before the lock is taken, so the dropped tasks and all they hold are destroyed
        // after it is released.
        std::deque<std::function<void()>> dropped;
        const juce::ScopedLock hold(lock);
        dropped.swap(tasks);
        inHand -= int(dropped.size());
    }

private:
    void run() override
    {
        quelto::platform::setCurrentThreadToUtilityPriority();
        while (!threadShouldExit())
        {
            std::function<void()> task;
            {
                // Held only to take the task out; the export runs unlocked, so add() does not wait
                // for it.
                const juce::ScopedLock hold(lock);
                if (!tasks.empty())
                {
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
            }
            if (task)
            {
                task();
                task = nullptr; // what the export held goes before it counts as done
                --inHand;
            }
            else
                wake.wait(idleWaitMs);
        }
    }

    juce::CriticalSection lock;
    juce::WaitableEvent wake;
    std::deque<std::function<void()>> tasks;
    std::atomic<int> inHand{0}; // queued, and the one running
};

DiskWriter::DiskWriter(int shutdownBudget)
    : juce::Thread("QueltoDiskWriter"),
      shutdownBudgetMs(shutdownBudget),
      exports(std::make_unique<ExportThread>())
{
    startThread(juce::Thread::Priority::background);
}

DiskWriter::~DiskWriter()
{
    // Saves already queued are the user's work: the disk thread runs them within the budget, counted from
    // here, and names the riffs it has to leave. Neither thread is killed inside a job, which would leave
    // half a file; the export in hand stops early on its own.
    shutdownStartMs = juce::Time::getMillisecondCounter();
    cancelling = true;
    exports->beginStopping();
    signalThreadShouldExit();
    wakeEvent.signal();
    // The exporter has already been told to stop and winds down during this wait. Its object must
    // outlive the disk thread, whose remaining tasks may still queue an export.
    waitForThreadToExit(-1);
    exports->stop();
}

void DiskWriter::enqueueWrite(const juce::String& path, const juce::AudioBuffer<float>& buffer,
                              double sampleRate, int numChannels, WriteMode mode,
                              std::function<void(bool)> onWritten, const juce::String& riff)
{
    Job job;
    job.type = Write;
    job.path = path;
    job.sampleRate = sampleRate;
    job.numChannels = numChannels;
    job.mode = mode;
    job.onWritten = std::move(onWritten);
    job.riff = riff;
    const juce::ScopedLock hold(queueLock);
    // A deep copy, so the caller may change or free its buffer once this returns.
    job.buffer.makeCopyOf(buffer);
    jobs.push_back(std::move(job));
    // Raised under the same lock as the push, so waitForSaves cannot read a count that misses a
    // queued save.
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
    // The front of the queue is ahead of saves too, so a priority read sees a file as it was
    // before any write still queued for it. Among priority reads the latest runs first: R1 then
    // R2, added before W, run as R2, R1, W.
    if (priority)
        jobs.push_front(std::move(job));
    else
        jobs.push_back(std::move(job));
    wakeEvent.signal();
}

void DiskWriter::enqueueTask(std::function<void()> task, TaskKind kind, const juce::String& riff)
{
    // Exports bypass the job queue: waitForSaves does not cover them, and `riff` goes unused.
    if (kind == TaskKind::Export)
        return exports->add(std::move(task));
    Job job;
    job.type = Task;
    job.task = std::move(task);
    job.kind = kind;
    job.riff = riff;
    const juce::ScopedLock hold(queueLock);
    jobs.push_back(std::move(job));
    if (kind == TaskKind::Durable)
        ++savesQueued;
    wakeEvent.signal();
}

int DiskWriter::exportsInHand() const noexcept
{
    return exports->exportsInHand();
}

bool DiskWriter::waitUntilIdle(int timeoutMs)
{
    jassert(!isDiskThread());
    // Shared with the queued marker, because after a timeout this call returns while the marker
    // may still be waiting to run and signal.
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
        // Saves keep their order among themselves, so a count is enough. With 7 queued and 5 done,
        // this waits for two more and ignores an eighth queued meanwhile.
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

// Must agree with the places that raise `savesQueued`: runJob raises `savesDone` for exactly these
// jobs, and a mismatch would make waitForSaves return early or run into its timeout.
bool DiskWriter::isSave(const Job& job) noexcept
{
    return job.type == Write || (job.type == Task && job.kind == TaskKind::Durable);
}

void DiskWriter::drainForShutdown()
{
    // Saves run in their order while the budget lasts; reads would only feed an instance that is going away,
    // and cancellable tasks are abandoned.
    juce::StringArray unsaved;
    int unnamed = 0;
    Job job;
    while (takeNextJob(job))
    {
        if (isSave(job))
        {
            // The budget is checked before a save starts, not during it. With 2000 ms, a save
            // begun at 1999 runs to its end, and the next is only reported.
            const auto spent = juce::Time::getMillisecondCounter() - shutdownStartMs.load();
            if (spent < static_cast<juce::uint32>(shutdownBudgetMs))
                runJob(job);
            else if (job.riff.isNotEmpty())
                unsaved.addIfNotAlreadyThere(job.riff);
            else
                ++unnamed;
        }
        // Frees the audio before the next job is taken; a job that was passed over loses its
        // callback here, uncalled.
        job = Job();
    }
    if (unsaved.isEmpty() && unnamed == 0)
        return;
    juce::String message = "Shut down after " + juce::String(shutdownBudgetMs) + " ms with ";
    if (!unsaved.isEmpty())
        message << "these riffs not written: '" << unsaved.joinIntoString("', '") << "'"
                << (unnamed > 0 ? ", and " : "");
    if (unnamed > 0)
        message << unnamed << (unnamed == 1 ? " other save" : " other saves") << " not written";
    logFailure(message);
}

void DiskWriter::runJob(Job& job)
{
    const bool save = isSave(job);
    runJobBody(job);
    if (save)
    {
        // Counted after the body, `onWritten` included, and whether or not the write succeeded:
        // waitForSaves tells that the saves were tried, the callback how each went.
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
        // Decoding happens here on the disk thread, and the result is posted to the message
        // thread. A missing or unreadable file still calls back, with the contents of a default
        // Decoded.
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
        // True once the file is known to hold this audio, by matching already or by being written.
        // An existing file that differs or does not decode is rewritten in either mode.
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
    // The reader takes the stream over; the `true` has it deleted as well when no reader can be
    // made.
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
    // A sample of 1.2 is clipped to 1.0, while the largest 24-bit value is 8388607/8388608, one
    // step below; the allowance of two steps covers it.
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

DiskWriter::Decoded DiskWriter::readFlac(const juce::File& file)
{
    Decoded decoded;
    if (!file.existsAsFile())
        return decoded;
    quelto::WholeFlac whole;
    // A file that does not decode is logged, while a missing one returned quietly above; both
    // leave `ok` unset for the caller to test.
    if (const auto problem = quelto::decodeWholeFlac(file, whole); problem.isNotEmpty())
    {
        QueltoLogger::log("Storage",
                          "Skipped the unreadable audio file " + file.getFileName() + ": " + problem);
        return decoded;
    }
    decoded.buffer = std::move(whole.buffer);
    decoded.sampleRate = whole.sampleRate;
    decoded.ok = true;
    return decoded;
}

bool DiskWriter::probeFlac(const juce::File& file, int& numChannels, juce::int64& numSamples,
                           double& sampleRate)
{
    // Takes the figures from the opened reader without asking it for samples. The three outputs
    // are written only on success.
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
    // Both lambdas below use the reduced count, so asking for 2 channels of a mono buffer writes
    // and checks 1.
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
        // The stream stays with `stream` until a writer exists, so a failed createWriterFor does
        // not leak it; without the release below, it would be deleted twice.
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
