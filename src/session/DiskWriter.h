#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The slow file work of an instance, on two background threads, so that neither the audio thread nor the
// message thread ever waits on the disk. The disk thread writes layer audio as FLAC files, reads them back
// for the message thread and runs tasks (manifest and index writes, deletions, loading), strictly one at a
// time and in the order queued. Exports, which take seconds to minutes, run one at a time on an export
// thread beside it, so that no save, read or jam operation ever waits behind one.
//
// Threads: the enqueue operations may be called from any thread but the audio thread; they never wait on the
// disk. Everything else runs on the disk and export threads.
//
// Shutdown keeps the user's work within a bound: the destructor lets queued writes and durable tasks run for
// up to the shutdown budget and logs, by riff, the saves still queued past it; queued reads, cancellable
// tasks and exports are dropped, and an export in hand stops at its next `isCancelling` check. The job in
// hand on each thread is always finished, since a thread stopped inside a write would leave half a file.
class DiskWriter : private juce::Thread
{
public:
    enum JobType : int
    {
        Write = 0,
        Read = 1,
        Task = 2,
    };

    // What a queued task is worth when the instance shuts down.
    enum class TaskKind
    {
        Durable,     // saves the user's work: runs, at shutdown within the budget
        Cancellable, // work that may be abandoned (loading, clean-ups)
        Export,      // a long export: runs on the export thread, may be abandoned
    };

    // How long shutdown goes on running the queued saves, from the moment it begins: long enough for a
    // full queue of takes on a healthy disk, short enough that a failing drive cannot hold up the host.
    static constexpr int defaultShutdownBudgetMs = 10000;

    // What a write does with a file that is already there.
    enum class WriteMode
    {
        Replace,           // the file is replaced by the new stream
        KeepValidExisting, // a file that already reads as this audio is kept (content-addressed store)
    };

    using ReadCallback = std::function<void(juce::AudioBuffer<float>, double)>;

    struct Job
    {
        int type = Task;
        juce::String path;
        juce::AudioBuffer<float> buffer;
        double sampleRate = 44100.0;
        int numChannels = 0;
        ReadCallback onRead;
        std::function<void()> task;
        TaskKind kind = TaskKind::Durable;
        WriteMode mode = WriteMode::Replace;
        std::function<void(bool)>
            onWritten;     // disk thread, after a write: whether the file now holds the audio
        juce::String riff; // the riff a save belongs to, named in the log when shutdown leaves it unwritten

        Job() = default;
        Job(Job&&) = default;
        Job& operator=(Job&&) = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;
    };

    explicit DiskWriter(int shutdownBudgetMs = defaultShutdownBudgetMs);
    ~DiskWriter() override;

    // Copies `buffer` now, so the caller may change or free it at once. `riff` names the riff the file
    // belongs to, for the log.
    void enqueueWrite(const juce::String& path, const juce::AudioBuffer<float>& buffer, double sampleRate,
                      int numChannels, WriteMode mode = WriteMode::Replace,
                      std::function<void(bool)> onWritten = {}, const juce::String& riff = {});
    // `onRead` runs on the message thread with the decoded audio, or an empty buffer and 44100 when the file
    // is missing or unreadable. A priority read goes to the front of the queue.
    void enqueueRead(const juce::String& path, ReadCallback onRead, bool priority);
    // An `Export` task goes to the export thread; every other task to the disk thread.
    void enqueueTask(std::function<void()> task, TaskKind kind = TaskKind::Durable,
                     const juce::String& riff = {});

    // Waits until every job queued on the disk thread before this call has run, or `timeoutMs` has passed;
    // returns whether they all ran. Exports are not waited for. Not on the disk thread.
    bool waitUntilIdle(int timeoutMs);
    // Waits only for the writes and durable tasks queued before this call (reads and exports may still be
    // queued), at most `timeoutMs`; returns whether they all ran. Not on the disk thread.
    bool waitForSaves(int timeoutMs);

    // The exports queued on the export thread or running there. Any thread.
    int exportsInHand() const noexcept;

    // True once shutdown has begun: long cancellable tasks and exports should stop.
    bool isCancelling() const noexcept { return cancelling.load(); }
    bool isDiskThread() const noexcept { return getThreadId() == juce::Thread::getCurrentThreadId(); }

    // The FLAC codec of the layer files, usable from any thread but the audio thread.
    struct Decoded
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 44100.0;
        bool ok = false;
    };
    static Decoded readFlac(const juce::File& file);
    // Channels and length of a readable FLAC file, or false when it does not open.
    static bool probeFlac(const juce::File& file, int& numChannels, juce::int64& numSamples,
                          double& sampleRate);
    // Whether the file decodes to `expected` within the precision of 24-bit samples.
    static bool holdsAudio(const juce::File& file, const juce::AudioBuffer<float>& expected, int numChannels);
    // Writes 24-bit FLAC through a temporary file that is read back, flushed and renamed into place; a kill
    // or a full disk leaves the old file or none. Logs and returns false on failure.
    static bool writeFlacSafely(const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                double sampleRate, int numChannels);

private:
    class ExportThread;

    void run() override;
    bool takeNextJob(Job& job);
    void runJob(Job& job);
    void runJobBody(Job& job);
    void drainForShutdown();
    static bool isSave(const Job& job) noexcept;

    const int shutdownBudgetMs;
    std::atomic<juce::uint32> shutdownStartMs{0};
    std::unique_ptr<ExportThread> exports;

    juce::CriticalSection queueLock;
    juce::WaitableEvent wakeEvent;
    std::deque<Job> jobs;
    std::atomic<bool> cancelling{false};

    // Saves (writes and durable tasks) queued and finished; they run in the order queued.
    std::mutex savesMutex;
    std::condition_variable savesProgress;
    uint64_t savesQueued = 0; // guarded by queueLock
    uint64_t savesDone = 0;   // guarded by savesMutex
};
