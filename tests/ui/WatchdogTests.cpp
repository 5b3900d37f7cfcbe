#include "support/MessageLoop.h"
#include "ui/Watchdog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace
{
// Takes the lines that the watchdog writes, from its own thread, for as long as it is installed.
class CollectingLogger : public juce::Logger
{
public:
    CollectingLogger() { juce::Logger::setCurrentLogger(this); }
    ~CollectingLogger() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        const std::lock_guard hold(mutex);
        lines.add(message);
    }
    juce::StringArray taken()
    {
        const std::lock_guard hold(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    juce::StringArray lines;
};

int countContaining(const juce::StringArray& lines, const char* text)
{
    int count = 0;
    for (const auto& line : lines)
        count += line.contains(text);
    return count;
}
} // namespace

// The test thread is the message thread: sleeping on it is a stall.
TEST(Watchdog, AStallOfTheMessageThreadGivesOneAlertAndOneRecovery)
{
    CollectingLogger log;
    {
        Watchdog watchdog;
        quelto::test::pumpMessages(300);
        std::this_thread::sleep_for(std::chrono::milliseconds(4500)); // shorter than the limit: no line
        quelto::test::pumpMessages(700);
        EXPECT_TRUE(log.taken().isEmpty());

        std::this_thread::sleep_for(std::chrono::milliseconds(7000));
        EXPECT_EQ(countContaining(log.taken(),
                                  "!!! WATCHDOG ALERT: Message thread has been blocked for > 5 seconds !!!"),
                  1);
        ASSERT_TRUE(quelto::test::pumpMessagesUntil(
            [&] { return countContaining(log.taken(), "WATCHDOG RECOVERY") > 0; }, 7000));
        const auto lines = log.taken();
        ASSERT_EQ(lines.size(), 2);
        const auto seconds = lines[1].fromFirstOccurrenceOf("unblocked after ~", false, false).getIntValue();
        EXPECT_TRUE(lines[1].endsWith("s !!!")) << lines[1];
        EXPECT_GE(seconds, 7) << lines[1];
        EXPECT_LE(seconds, 13) << lines[1];
    }
}

TEST(Watchdog, ClosingWhileAlertedWritesNoRecoveryAndEndsAtOnce)
{
    CollectingLogger log;
    auto watchdog = std::make_unique<Watchdog>();
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    ASSERT_EQ(log.taken().size(), 1);
    const auto start = juce::Time::getMillisecondCounter();
    watchdog.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 1500u); // woken, not left to time out
    EXPECT_EQ(log.taken().size(), 1);
}
