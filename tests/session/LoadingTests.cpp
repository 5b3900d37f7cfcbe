#include "session/LayerIdentity.h"
#include "session/RiffBufferCache.h"
#include "session/SessionManager.h"
#include "SessionFixtures.h"

#include <gtest/gtest.h>

using quelto::test::pumpMessages;
using quelto::test::pumpMessagesUntil;

namespace
{
struct Loading : testing::Test
{
    quelto::test::ScratchHome home;
    std::unique_ptr<SessionManager> manager = std::make_unique<SessionManager>();
    RiffHistory history;
    std::vector<juce::Uuid> loadedOrder;
    std::vector<juce::Uuid> saved; // oldest first

    void SetUp() override
    {
        manager->setJamName("gig");
        manager->riffLoadedCallback = [this](juce::Uuid id) { loadedOrder.push_back(id); };
    }

    // Saves riffs of `slots` layers with capture times 1000, 2000, ...
    void saveRiffs(int count, int slots, int samples = 2400)
    {
        for (int i = 0; i < count; ++i)
        {
            auto riff = quelto::test::makeRiff(slots, samples, static_cast<juce::int64>(saved.size()) + 1);
            riff.captureTime = 1000 * static_cast<int64_t>(saved.size() + 1);
            quelto::layer_identity::assignMissingLayerIds(riff);
            manager->syncRiffToDisk(riff);
            manager->saveSingleRiffManifest(riff);
            saved.push_back(riff.id);
        }
        ASSERT_TRUE(manager->flushPendingSaves(60000));
    }

    // A large jam made quickly: every riff refers to the same two stored layers, and the manifests are
    // written plainly, as the fixture needs no protection against a crash.
    void saveSharingLayers(int count, int samples)
    {
        auto riff = quelto::test::makeRiff(2, samples, 1);
        quelto::layer_identity::assignMissingLayerIds(riff);
        manager->syncRiffToDisk(riff);
        ASSERT_TRUE(manager->flushPendingSaves(60000));
        for (int i = 0; i < count; ++i)
        {
            riff.id = juce::Uuid();
            riff.captureTime = 1000 * static_cast<int64_t>(i + 1);
            const auto data = quelto::riff_persistence::buildManifestData(riff);
            ASSERT_TRUE(
                quelto::riff_persistence::manifestFile(manager->getJamPath(), riff.id)
                    .replaceWithText(juce::JSON::toString(quelto::riff_persistence::manifestToJson(data))));
            saved.push_back(riff.id);
        }
    }

    void reopen()
    {
        history.clear();
        manager->loadManifestMetadata(history);
    }

    Riff& riffAt(size_t index) { return history.riffs[index]; }

    bool allLoaded()
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        return std::all_of(history.riffs.begin(), history.riffs.end(),
                           [](auto& r) { return r.audioLoaded.load(); });
    }

    // Reads post their completions to the message thread, and a completion may queue further reads: the
    // loading has settled once two round trips through the disk queue and then the message queue change
    // nothing in the history. However slow the machine, this waits for the work, not for a set time.
    void settle()
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        for (int quiet = 0; quiet < 2;)
        {
            ASSERT_LT(juce::Time::getMillisecondCounter(), deadline) << "loading never settled";
            const auto before = history.revision.load();
            ASSERT_TRUE(manager->diskWriter.waitUntilIdle(60000));
            auto reached = std::make_shared<std::atomic<bool>>(false);
            juce::MessageManager::callAsync([reached] { reached->store(true); });
            ASSERT_TRUE(pumpMessagesUntil([&] { return reached->load(); }, 60000));
            quiet = history.revision.load() == before ? quiet + 1 : 0;
        }
    }

    // Holds the disk thread until the returned event is signalled.
    std::shared_ptr<juce::WaitableEvent> blockDisk()
    {
        auto open = std::make_shared<juce::WaitableEvent>(true);
        manager->diskWriter.enqueueTask([open] { open->wait(10000); });
        return open;
    }
};

// For the tests of loading within a budget.
struct BudgetedLoading : Loading
{
    juce::int64 now = 1000000;
    std::unique_ptr<RiffBufferCache> cache;

    void attach(size_t budget)
    {
        cache = std::make_unique<RiffBufferCache>(budget, [this] { return now; });
        manager->attachRiffBufferCache(cache.get());
    }
    void TearDown() override { manager.reset(); } // the disk thread stops before the cache goes
};
} // namespace

TEST_F(Loading, LoadsTheRequestedRiffFirstThenNewestFirst)
{
    saveRiffs(3, 2);
    for (bool budgeted : {false, true})
    {
        RiffBufferCache cache(512u << 20);
        manager->attachRiffBufferCache(budgeted ? &cache : nullptr);
        reopen();
        loadedOrder.clear();
        manager->scheduleAudioLoading(history, saved[1]);
        ASSERT_TRUE(pumpMessagesUntil([&] { return allLoaded(); }, 10000)) << budgeted;
        EXPECT_EQ(loadedOrder, (std::vector<juce::Uuid>{saved[1], saved[2], saved[0]})) << budgeted;
        settle();
        manager->attachRiffBufferCache(nullptr);
    }
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(riffAt(i).layerBuffers.size(), 2u);
        EXPECT_EQ(riffAt(i).layerBuffers[0].getNumSamples(), 2400);
        EXPECT_EQ(riffAt(i).sourceSampleRate, 48000.0);
        EXPECT_EQ(riffAt(i).slotsLoaded.load(), 2);
    }
}

TEST_F(Loading, APrioritisedRiffOvertakesTheBacklog)
{
    saveRiffs(25, 2);
    reopen();
    auto open = blockDisk();
    manager->scheduleAudioLoading(history, {});
    manager->prioritiseRiff(saved[0], history); // the oldest, which the schedule put last
    open->signal();
    ASSERT_TRUE(pumpMessagesUntil([&] { return !loadedOrder.empty(); }, 10000));
    EXPECT_EQ(loadedOrder.front(), saved[0]);
    ASSERT_TRUE(pumpMessagesUntil([&] { return allLoaded(); }, 10000));

    // A loaded riff queues nothing.
    loadedOrder.clear();
    manager->prioritiseRiff(saved[0], history);
    settle();
    EXPECT_TRUE(loadedOrder.empty());
}

TEST_F(Loading, ARiffReadTwiceCompletesOnceAndOnlyWithEverySlot)
{
    saveRiffs(1, 3);
    reopen();
    bool wholeWhenReported = false;
    manager->riffLoadedCallback = [&](juce::Uuid id) {
        loadedOrder.push_back(id);
        const juce::SpinLock::ScopedLockType hold(history.lock);
        wholeWhenReported = std::all_of(riffAt(0).layerBuffers.begin(), riffAt(0).layerBuffers.end(),
                                        [](auto& b) { return b.getNumSamples() > 0; });
    };
    auto open = blockDisk();
    manager->scheduleAudioLoading(history, {});
    manager->prioritiseRiff(saved[0], history);
    manager->prioritiseRiff(saved[0], history);
    open->signal();
    settle();
    EXPECT_EQ(loadedOrder.size(), 1u);
    EXPECT_TRUE(wholeWhenReported);
    EXPECT_EQ(riffAt(0).slotsLoaded.load(), 3);
}

TEST_F(Loading, AMissingLayerFileLeavesItsSlotEmpty)
{
    saveRiffs(1, 2);
    reopen();
    quelto::layer_identity::layerStoreFile(manager->getJamPath(), riffAt(0).layerIds[1]).deleteFile();
    const auto rate = riffAt(0).sourceSampleRate;
    manager->scheduleAudioLoading(history, {});
    settle();
    ASSERT_TRUE(riffAt(0).audioLoaded.load());
    EXPECT_EQ(riffAt(0).layerBuffers[1].getNumSamples(), 0);
    EXPECT_EQ(riffAt(0).sourceSampleRate, rate);
    EXPECT_EQ(loadedOrder.size(), 1u);
}

TEST_F(Loading, ReadsForSlotsThatAreGoneChangeNothing)
{
    saveRiffs(1, 3);
    reopen();
    auto open = blockDisk();
    manager->scheduleAudioLoading(history, {});
    {
        const juce::SpinLock::ScopedLockType hold(history.lock);
        riffAt(0).layerBuffers.resize(1);
    }
    open->signal();
    settle();
    EXPECT_EQ(riffAt(0).layerBuffers.size(), 1u);
    EXPECT_FALSE(riffAt(0).audioLoaded.load());
    EXPECT_TRUE(loadedOrder.empty());

    // A riff removed while its reads were on the way is not brought back.
    history.clear();
    manager->prioritiseRiff(saved[0], history);
    settle();
    EXPECT_TRUE(history.riffs.empty());
}

TEST_F(Loading, CompletionsAfterTheSessionIsGoneDoNothing)
{
    saveRiffs(2, 2);
    reopen();
    manager->scheduleAudioLoading(history, {});
    manager.reset();
    pumpMessages(100);
    EXPECT_FALSE(riffAt(0).audioLoaded.load());
    EXPECT_FALSE(riffAt(1).audioLoaded.load());
}

TEST_F(BudgetedLoading, AJamOfFiveHundredRiffsOpensWithinTheBudget)
{
    constexpr int riffs = 500;
    constexpr int samples = 6000; // two layers, stereo and mono: 72000 bytes a riff
    constexpr size_t riffBytes = 3 * samples * sizeof(float);
    constexpr size_t budget = 40 * riffBytes;
    saveSharingLayers(riffs, samples);
    attach(budget);

    reopen();
    EXPECT_EQ(history.riffs.size(), static_cast<size_t>(riffs));
    manager->scheduleAudioLoading(history, {});
    settle();

    // The newest riffs are in memory, up to the budget; the rest wait on disk, not requested.
    EXPECT_LE(RiffBufferCache::bytesHeld(history), budget);
    EXPECT_TRUE(riffAt(riffs - 1).audioLoaded.load());
    EXPECT_TRUE(riffAt(riffs - 40).audioLoaded.load());
    EXPECT_FALSE(riffAt(0).audioLoaded.load());
    EXPECT_FALSE(riffAt(0).loadRequested.load());

    // Paging through old riffs and playing one of them: it loads, and once the others have aged, the cache
    // is back within its budget without touching the riff that is wanted.
    cache->setProtected(saved[3]);
    manager->prioritiseRiff(saved[3], history);
    settle();
    ASSERT_TRUE(riffAt(3).audioLoaded.load());
    now += RiffBufferCache::minimumResidencyMs + 1;
    manager->evictIfNeeded(history);
    settle();
    EXPECT_LE(RiffBufferCache::bytesHeld(history), budget);
    EXPECT_TRUE(riffAt(3).audioLoaded.load());
}
