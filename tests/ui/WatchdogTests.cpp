/*
 * Checks that Watchdog logs one alert for a stall beyond five seconds and one recovery once
 * messages run again. The stalls are real sleeps, so these tests take many seconds. Each log
 * capture is created before its watchdog and so outlives it.
 */
#include "support/LogCapture.h"
#include "support/MessageLoop.h"
#include "ui/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

// The test thread is the message thread: sleeping on it is a stall.
TEST(Watchdog, AStallOfTheMessageThreadGivesOneAlertAndOneRecovery)
{
    const LogCapture log;
    {
        Watchdog watchdog;
        quelto::test::pumpMessages(300);
        std::this_thread::sleep_for(std::chrono::milliseconds(4500)); // shorter than the limit: no line
        quelto::test::pumpMessages(700);
        EXPECT_TRUE(log.all().isEmpty());

        std::this_thread::sleep_for(std::chrono::milliseconds(7000));
        // No message has run since the sleep began, so the alert must have come from another
        // thread.
        EXPECT_EQ(log.count("!!! WATCHDOG ALERT: Message thread has been blocked for > 5 seconds !!!"), 1);
        ASSERT_TRUE(
            quelto::test::pumpMessagesUntil([&] { return log.count("WATCHDOG RECOVERY") > 0; }, 7000));
        const auto lines = log.all();
        ASSERT_EQ(lines.size(), 2);
        // The stall itself lasts 7 seconds; the upper bound of 13 leaves room for a late or
        // rounded measurement.
        const auto seconds = lines[1].fromFirstOccurrenceOf("unblocked after ~", false, false).getIntValue();
        EXPECT_TRUE(lines[1].endsWith("s !!!")) << lines[1];
        EXPECT_GE(seconds, 7) << lines[1];
        EXPECT_LE(seconds, 13) << lines[1];
    }
}

TEST(Watchdog, ClosingWhileAlertedWritesNoRecoveryAndEndsAtOnce)
{
    const LogCapture log;
    auto watchdog = std::make_unique<Watchdog>();
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    ASSERT_EQ(log.all().size(), 1);
    const auto start = juce::Time::getMillisecondCounter();
    watchdog.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 1500u); // woken, not left to time out
    EXPECT_EQ(log.all().size(), 1);
}
