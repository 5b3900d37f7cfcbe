#include "core/WorkerGroup.h"

#include "support/ThreadEnd.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

using namespace std::chrono_literals;

// However the owner waits, no worker is left running once the wait returns: each one's captures are gone
// and its thread has run to its end.
TEST(WorkerThreads, NoWorkerIsLeftOnceTheWaitReturns)
{
    const std::function<void(quelto::WorkerGroup&)> ends[] = {
        [](quelto::WorkerGroup& group) { group.waitForAll(); },
        [](quelto::WorkerGroup& group) { EXPECT_TRUE(group.waitForAll(10s)); },
    };
    for (const auto& end : ends)
    {
        std::atomic<int> ended{0};
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        quelto::WorkerGroup group;
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(group.launch([&ended, held] { quelto::test::countThisThreadsEndIn(ended); }));
        held.reset();
        end(group);
        EXPECT_EQ(ended.load(), 4);
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(group.size(), 0u);
    }

    std::atomic<int> ended{0};
    {
        quelto::WorkerGroup group;
        for (int i = 0; i < 4; ++i)
            group.launch([&ended] { quelto::test::countThisThreadsEndIn(ended); });
    }
    EXPECT_EQ(ended.load(), 4);
}

TEST(WorkerThreads, ATimedWaitGivesUpOnAWorkerStillRunningAndJoinsTheRest)
{
    quelto::WorkerGroup group;
    std::promise<void> release;
    std::atomic<int> ended{0};
    group.launch([&ended] { quelto::test::countThisThreadsEndIn(ended); });
    group.launch([held = release.get_future().share()] { held.wait(); });
    while (group.size() > 1) // the first is joined by the first wait to find it finished
        EXPECT_FALSE(group.waitForAll(10ms));
    EXPECT_EQ(ended.load(), 1);

    release.set_value();
    EXPECT_TRUE(group.waitForAll(10s));
    EXPECT_EQ(group.size(), 0u);
}
