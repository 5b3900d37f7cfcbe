/*
 * Checks three ways of handing work or data between threads: publishing snapshots to a reader,
 * retiring objects until the running block has ended, and posting calls that depend on their owner
 * being alive. The snapshot test runs a real second thread. The others stay on the test thread,
 * marking blocks by hand or pumping the message loop.
 */
#include "core/MessageThread.h"
#include "core/RealtimeObject.h"
#include "core/Retirement.h"

#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <thread>

TEST(RealtimeObject, WriterNeverFreesWhatTheAudioThreadHolds)
{
    // The two fields are always published as opposites, so a reader that mixes two snapshots, say
    // value 5 with check -4, is noticed. The default of two zeros passes too.
    struct Snapshot
    {
        int value = 0;
        int check = 0;
    };
    quelto::RealtimeObject<Snapshot> exchange;
    std::atomic<bool> running{true};
    std::atomic<int> torn{0};
    std::thread audio([&] {
        while (running)
        {
            const quelto::RealtimeObject<Snapshot>::ScopedAccess snapshot(exchange);
            if (snapshot->value != -snapshot->check)
                ++torn;
        }
    });
    for (int i = 1; i <= 20000; ++i)
        exchange.publish(std::make_unique<Snapshot>(Snapshot{i, -i}));
    running = false;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(exchange.copy().value, 20000);
}

TEST(RetirementQueue, FreesOnlyAfterTheRunningBlockEnds)
{
    quelto::BlockClock clock;
    quelto::RetirementQueue queue(clock);
    auto tracker = std::make_shared<int>(1);
    std::weak_ptr<int> watch = tracker;

    clock.beginBlock(); // a block that may have read the old pointer
    // Moving the tracker in leaves the queue with the only strong reference, so the weak pointer
    // shows exactly when the queue lets go.
    queue.retire(std::shared_ptr<void>(std::move(tracker)));
    queue.collect();
    EXPECT_FALSE(watch.expired());
    clock.endBlock();
    queue.collect();
    EXPECT_TRUE(watch.expired());

    auto idle = std::make_shared<int>(2); // no block running: freed at the next collection
    std::weak_ptr<int> idleWatch = idle;
    queue.retire(std::shared_ptr<void>(std::move(idle)));
    queue.collect();
    EXPECT_TRUE(idleWatch.expired());
}

TEST(PostToMessageThread, DoesNothingOnceTheOwnerIsGone)
{
    int calls = 0;
    auto owner = std::make_unique<quelto::Liveness>();
    quelto::postToMessageThread(owner->token(), [&] { ++calls; });
    quelto::postToMessageThread(owner->token(), [&] { ++calls; });
    owner.reset();
    quelto::Liveness living;
    bool ran = false;
    // This last post is a marker: once it has run, the earlier posts have had their turn. Without
    // it, a count of zero could merely mean they were still waiting.
    quelto::postToMessageThread(living.token(), [&] { ran = true; });
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return ran; }));
    EXPECT_EQ(calls, 0);
}

// Work posted to the message thread that throws is logged and stops there: the host's event loop never sees
// the exception, and the work posted after it runs.
TEST(PostToMessageThread, CatchesAndLogsWhatPostedWorkThrows)
{
    LogCapture log;
    quelto::Liveness living;
    quelto::postToMessageThread(living.token(), [] { throw std::runtime_error("disk gone"); });
    // An int is not a std::exception and has no message, so it must be caught separately and
    // logged as unknown.
    quelto::postToMessageThread(living.token(), [] { throw 7; });
    bool ran = false;
    quelto::postToMessageThread(living.token(), [&] { ran = true; });
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return ran; }));
    EXPECT_EQ(log.count("Exception in work posted to the message thread: disk gone"), 1);
    EXPECT_EQ(log.count("Unknown exception in work posted to the message thread"), 1);
}
