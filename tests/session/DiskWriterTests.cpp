#include "session/DiskWriter.h"
#include "SessionFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using quelto::test::pumpMessagesUntil;

namespace
{
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile("quelto-disk");
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

// Holds the disk thread (or, as an export, the export thread) in a task until released, so that the order
// of what is queued behind it shows.
struct Gate
{
    juce::WaitableEvent open{true};
    std::atomic<bool> entered{false};
    void block(DiskWriter& writer, DiskWriter::TaskKind kind = DiskWriter::TaskKind::Cancellable)
    {
        writer.enqueueTask(
            [this] {
                entered = true;
                open.wait(30000);
            },
            kind);
    }
};

struct Recorder
{
    std::mutex mutex;
    std::vector<juce::String> order;
    void add(const juce::String& what)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        order.push_back(what);
    }
    std::vector<juce::String> get()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return order;
    }
};
} // namespace

TEST(DiskWriter, ReadsAMissingFileAsEmptyAudioOnTheMessageThread)
{
    DiskWriter writer;
    bool called = false;
    writer.enqueueRead(
        "/nonexistent/layer.flac",
        [&](juce::AudioBuffer<float> buffer, double rate) {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            EXPECT_EQ(buffer.getNumChannels(), 0);
            EXPECT_EQ(buffer.getNumSamples(), 0);
            EXPECT_EQ(rate, 44100.0);
            called = true;
        },
        false);
    EXPECT_TRUE(pumpMessagesUntil([&] { return called; }));
}

TEST(DiskWriter, WritesIntoNewFoldersAndReplacesWhatWasThere)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("a/b/layer.flac");
    DiskWriter writer;
    const auto first = quelto::test::gridNoise(2, 9000, 1);
    const auto second = quelto::test::gridNoise(1, 3000, 2);
    writer.enqueueWrite(file.getFullPathName(), first, 48000.0, 2);
    writer.enqueueWrite(file.getFullPathName(), second, 44100.0, 1);
    ASSERT_TRUE(writer.waitUntilIdle(5000));

    const auto decoded = DiskWriter::readFlac(file);
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.sampleRate, 44100.0);
    EXPECT_TRUE(DiskWriter::holdsAudio(file, second, 1));
    // Nothing but the file itself is left in its folder: the temporary was renamed into place.
    EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles, "*"), 1);
}

TEST(DiskWriter, KeepsAWholeStoreFileAndRewritesABrokenOne)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile("store.flac");
    const auto audio = quelto::test::gridNoise(2, 4000, 3);
    ASSERT_TRUE(DiskWriter::writeFlacSafely(file, audio, 48000.0, 2));
    const auto written = file.getLastModificationTime();

    DiskWriter writer;
    bool kept = false;
    writer.enqueueWrite(file.getFullPathName(), audio, 48000.0, 2, DiskWriter::WriteMode::KeepValidExisting,
                        [&](bool whole) { kept = whole; });
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_TRUE(kept);
    EXPECT_EQ(file.getLastModificationTime(), written);

    // A file cut short (as an older version could leave it) is written again.
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    file.replaceWithData(bytes.getData(), bytes.getSize() / 2);
    writer.enqueueWrite(file.getFullPathName(), audio, 48000.0, 2, DiskWriter::WriteMode::KeepValidExisting);
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    EXPECT_TRUE(DiskWriter::holdsAudio(file, audio, 2));
}

TEST(DiskWriter, PriorityReadsOvertakeTheQueueLastQueuedFirst)
{
    ScratchFolder scratch;
    Gate gate;
    Recorder recorder;
    DiskWriter writer;
    gate.block(writer);
    for (int i = 0; i < 10; ++i)
        writer.enqueueTask([&recorder, i] {
            juce::MessageManager::callAsync([&recorder, i] { recorder.add("job" + juce::String(i)); });
        });
    for (auto name : {"A", "B"})
        writer.enqueueRead(
            scratch.folder.getChildFile(name).getFullPathName(),
            [&recorder, name](juce::AudioBuffer<float>, double) { recorder.add(name); }, true);
    gate.open.signal();
    ASSERT_TRUE(writer.waitUntilIdle(5000));
    ASSERT_TRUE(pumpMessagesUntil([&] { return recorder.get().size() == 12; }));
    // Everything reports through the message thread, in the order it ran on the disk thread.
    const auto order = recorder.get();
    EXPECT_EQ(order[0], "B");
    EXPECT_EQ(order[1], "A");
    EXPECT_EQ(order[2], "job0");
    EXPECT_EQ(order[11], "job9");
}

TEST(DiskWriter, ShutdownFinishesSavesAndDropsReadsAndExports)
{
    ScratchFolder scratch;
    const auto audio = quelto::test::gridNoise(2, 48000, 4);
    std::atomic<int> durableRan{0};
    std::atomic<int> cancellableRan{0};
    std::atomic<int> exportsRan{0};
    std::atomic<bool> exportStarted{false};
    std::atomic<bool> exportSawTheQuit{false};
    bool readCalled = false;
    Gate gate; // outlives the writer, whose thread waits on it, and the thread that opens it
    std::thread opener;
    {
        DiskWriter writer;
        gate.block(writer);
        // The export in hand is told to stop; the one queued behind it never starts.
        writer.enqueueTask(
            [&] {
                exportStarted = true;
                while (!writer.isCancelling())
                    juce::Thread::sleep(1);
                exportSawTheQuit = true;
            },
            DiskWriter::TaskKind::Export);
        writer.enqueueTask([&] { ++exportsRan; }, DiskWriter::TaskKind::Export);
        for (int i = 0; i < 5; ++i)
        {
            writer.enqueueWrite(
                scratch.folder.getChildFile("layer" + juce::String(i) + ".flac").getFullPathName(), audio,
                48000.0, 2);
            writer.enqueueTask([&] { ++durableRan; });
            writer.enqueueTask([&] { ++cancellableRan; }, DiskWriter::TaskKind::Cancellable);
        }
        writer.enqueueRead(
            scratch.folder.getChildFile("layer0.flac").getFullPathName(),
            [&](juce::AudioBuffer<float>, double) { readCalled = true; }, false);
        // Let the destructor begin while the queue is still full and the first export runs.
        ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return exportStarted.load(); }));
        opener = std::thread([&] {
            juce::Thread::sleep(100);
            gate.open.signal();
        });
    }
    opener.join();
    EXPECT_EQ(durableRan.load(), 5);
    EXPECT_EQ(cancellableRan.load(), 0);
    EXPECT_TRUE(exportSawTheQuit.load());
    EXPECT_EQ(exportsRan.load(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(DiskWriter::holdsAudio(scratch.folder.getChildFile("layer" + juce::String(i) + ".flac"),
                                           audio, 2));
    quelto::test::pumpMessages(50);
    EXPECT_FALSE(readCalled);
}

// A disk that does not keep up cannot hold the quit for ever: past the budget, the saves still queued are
// left and their riffs named.
TEST(DiskWriter, ShutdownNamesTheRiffsItCouldNotWriteWithinItsBudget)
{
    ScratchFolder scratch;
    const auto audio = quelto::test::gridNoise(1, 4800, 5);
    LogCapture log;
    std::atomic<int> ran{0};
    Gate gate;
    std::thread opener;
    {
        constexpr int budgetMs = 100;
        DiskWriter writer(budgetMs);
        writer.enqueueTask([&] { ++ran; }, DiskWriter::TaskKind::Durable, "Intro");
        gate.block(writer, DiskWriter::TaskKind::Durable); // a save that outlasts the budget
        writer.enqueueWrite(scratch.folder.getChildFile("a.flac").getFullPathName(), audio, 48000.0, 1,
                            DiskWriter::WriteMode::Replace, {}, "Chorus");
        writer.enqueueTask([&] { ++ran; }, DiskWriter::TaskKind::Durable, "Chorus");
        writer.enqueueTask([&] { ++ran; }, DiskWriter::TaskKind::Durable, "Bridge");
        writer.enqueueTask([&] { ++ran; }); // a save that belongs to no riff
        ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return gate.entered.load(); }));
        opener = std::thread([&] {
            juce::Thread::sleep(4 * budgetMs);
            gate.open.signal();
        });
    }
    opener.join();
    EXPECT_EQ(ran.load(), 1) << "only the save before the slow one ran";
    EXPECT_FALSE(scratch.folder.getChildFile("a.flac").exists());
    EXPECT_EQ(log.count("these riffs not written: 'Chorus', 'Bridge', and 1 other save not written"), 1)
        << log.all().joinIntoString("\n");
    EXPECT_EQ(log.count("Intro"), 0);
}

TEST(DiskWriter, JobsFromManyThreadsEachRunOnce)
{
    constexpr int threads = 8;
    constexpr int perThread = 200;
    std::vector<std::atomic<int>> runs(threads * perThread);
    {
        DiskWriter writer;
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    writer.enqueueTask([&runs, index = t * perThread + i] { ++runs[(size_t)index]; });
            });
        for (auto& producer : producers)
            producer.join();
        ASSERT_TRUE(writer.waitUntilIdle(5000));
    }
    for (auto& count : runs)
        EXPECT_EQ(count.load(), 1);
}

// An export runs beside the saves: a save queued while one runs is on disk before it ends, and waiting for
// the saves never waits for it.
TEST(DiskWriter, SavesNeverWaitBehindAnExport)
{
    ScratchFolder scratch;
    Gate gate;
    DiskWriter writer;
    gate.block(writer, DiskWriter::TaskKind::Export); // an export that takes long
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return gate.entered.load(); }));
    const auto file = scratch.folder.getChildFile("take.flac");
    const auto audio = quelto::test::gridNoise(2, 4800, 6);
    writer.enqueueWrite(file.getFullPathName(), audio, 48000.0, 2);
    std::atomic<bool> saved{false};
    writer.enqueueTask([&] { saved = true; });
    writer.enqueueRead(scratch.folder.getChildFile("x.flac").getFullPathName(), {}, false);
    EXPECT_TRUE(writer.waitForSaves(5000));
    EXPECT_TRUE(saved.load());
    EXPECT_TRUE(DiskWriter::holdsAudio(file, audio, 2));
    EXPECT_TRUE(writer.waitUntilIdle(5000)) << "the reads do not wait for it either";
    gate.open.signal();
}
