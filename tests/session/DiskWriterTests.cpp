#include "session/DiskWriter.h"
#include "SessionFixtures.h"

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

// Holds the disk thread in a task until released, so that the order of what is queued behind it shows.
struct Gate
{
    juce::WaitableEvent open{true};
    void block(DiskWriter& writer)
    {
        writer.enqueueTask([this] { open.wait(5000); }, DiskWriter::TaskKind::Cancellable);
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
    bool readCalled = false;
    Gate gate; // outlives the writer, whose thread waits on it, and the thread that opens it
    std::thread opener;
    {
        DiskWriter writer;
        gate.block(writer);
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
        // Let the destructor begin while the queue is still full.
        opener = std::thread([&] {
            juce::Thread::sleep(100);
            gate.open.signal();
        });
    }
    opener.join();
    EXPECT_EQ(durableRan.load(), 5);
    EXPECT_EQ(cancellableRan.load(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(DiskWriter::holdsAudio(scratch.folder.getChildFile("layer" + juce::String(i) + ".flac"),
                                           audio, 2));
    quelto::test::pumpMessages(50);
    EXPECT_FALSE(readCalled);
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

TEST(DiskWriter, WaitingForSavesDoesNotWaitForReadsOrExports)
{
    ScratchFolder scratch;
    Gate gate;
    DiskWriter writer;
    std::atomic<bool> saved{false};
    writer.enqueueTask([&] { saved = true; });
    gate.block(writer); // an export that takes long
    writer.enqueueRead(scratch.folder.getChildFile("x.flac").getFullPathName(), {}, false);
    EXPECT_TRUE(writer.waitForSaves(5000));
    EXPECT_TRUE(saved.load());
    writer.enqueueTask([] {});
    EXPECT_FALSE(writer.waitForSaves(50)) << "a save behind the long job has not run";
    gate.open.signal();
    EXPECT_TRUE(writer.waitForSaves(5000));
}
