/*
 * Moves a hand-set clock past small riffs of known size and checks which of them keep their audio.
 * A test builds a cache with a byte budget, reports loads by riff id, lets time pass and calls
 * evictIfNeeded on the shared history. The clock has to advance before eviction, because freshly
 * loaded riffs are kept even over budget.
 */
#include "session/RiffBufferCache.h"
#include "SessionFixtures.h"

#include <gtest/gtest.h>

namespace
{
constexpr juce::int64 second = 1000;

struct Cache : testing::Test
{
    // The caches read this through a lambda, so raising it ages the loaded riffs without any
    // waiting.
    juce::int64 now = 100 * second;
    RiffHistory history;

    // Riffs of one mono layer of `samples` samples each (4 bytes a sample).
    void add(int count, int samples = 1000)
    {
        for (int i = 0; i < count; ++i)
        {
            auto riff = quelto::test::makeRiff(0);
            riff.layers = 1;
            riff.layerBuffers.emplace_back(1, samples);
            // Filled in by hand because makeRiff(0) computed peaks before this layer existed.
            riff.waveformPeaks = {std::vector<float>(Riff::peaksPerLayer, 0.5f)};
            history.addRiff(std::move(riff));
        }
    }
    const juce::Uuid& idAt(size_t i) { return history.riffs[i].id; }
    bool loaded(size_t i) { return history.riffs[i].audioLoaded.load(); }
};
} // namespace

TEST_F(Cache, ReleasesTheRiffsLoadedLongestAgoUntilWithinBudget)
{
    RiffBufferCache cache(8000, [this] { return now; }); // two riffs
    add(4);
    for (size_t i = 0; i < 4; ++i)
        cache.onRiffLoaded(idAt(i), 4000);
    // 40 s is old enough to release, while the next test shows that 10 s is not. 16000 bytes are
    // held against 8000, so two riffs of 4000 must go.
    now += 40 * second;
    const auto revision = history.revision.load();
    EXPECT_EQ(cache.evictIfNeeded(history), 8000u); // what it let go, which says whether pages can go back
    // Exactly 8000 bytes remain, and being level with the budget counts as within it.
    EXPECT_EQ(cache.evictIfNeeded(history), 0u);
    EXPECT_FALSE(loaded(0));
    EXPECT_FALSE(loaded(1));
    EXPECT_TRUE(loaded(2));
    EXPECT_TRUE(loaded(3));
    EXPECT_TRUE(history.riffs[0].layerBuffers.empty());
    EXPECT_FALSE(history.riffs[0].waveformPeaks.empty());
    EXPECT_EQ(history.riffs[0].slotsLoaded.load(), 0);
    EXPECT_EQ(cache.getUsedBytes(), 8000u);
    EXPECT_GT(history.revision.load(), revision);
}

TEST_F(Cache, NeverReleasesARiffThatIsWantedYoungOrNotOnDisk)
{
    struct Case
    {
        const char* what;
        juce::int64 age;
        bool protect;
        bool playing;
        bool onDisk;
        bool released;
    };
    // One riff of 4000 bytes is over the budget of 1000 in each case, so a riff that stays was
    // kept by its own exemption and not for lack of pressure.
    for (auto c : {Case{"old", 40 * second, false, false, true, true},
                   Case{"young", 10 * second, false, false, true, false},
                   Case{"protected", 400 * second, true, false, true, false},
                   Case{"playing", 400 * second, false, true, true, false},
                   Case{"not yet on disk", 400 * second, false, false, false, false}})
    {
        history.clear();
        RiffBufferCache cache(1000, [this] { return now; });
        add(1);
        const auto id = idAt(0);
        cache.onRiffLoaded(id, 4000);
        now += c.age;
        if (c.protect)
            cache.setProtected(id);
        cache.setPlayingRiffSource([&] { return c.playing ? id : juce::Uuid::null(); });
        cache.setDurabilityCheck([&](const Riff&) { return c.onDisk; });
        cache.evictIfNeeded(history);
        EXPECT_EQ(!loaded(0), c.released) << c.what;
    }
}

TEST_F(Cache, CountsEveryRiffThatHoldsAudio)
{
    // Riffs made by capture were never reported loaded; they count all the same, and go first.
    RiffBufferCache cache(4000, [this] { return now; });
    add(3);
    cache.onRiffLoaded(idAt(2), 4000);
    cache.onRiffLoaded(idAt(2), 4000); // reported twice: counted once, its time refreshed
    EXPECT_EQ(cache.getUsedBytes(), 4000u);
    EXPECT_FALSE(cache.hasRoomFor(history, 1));
    now += 40 * second;
    cache.evictIfNeeded(history);
    // Three riffs held 12000 bytes; the two unreported ones go, leaving the reported one.
    EXPECT_EQ(RiffBufferCache::bytesHeld(history), 4000u);
    EXPECT_FALSE(loaded(0));
    EXPECT_FALSE(loaded(1));
    EXPECT_TRUE(loaded(2));
}
