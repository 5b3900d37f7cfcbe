/*
 * Checks how a ClientConnection queues texts for one client and writes them out: nothing leaves
 * before the first state, the queue is bounded, telemetry is given up before other messages, and a
 * failed write or a close ends the writing. A write function passed to the constructor takes the
 * place of the socket, so no server is needed. FakeSocket keeps its record in static members, so a
 * test that uses it declares one first to reset them.
 */
#include "server/ClientConnection.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <thread>

namespace
{
// Stands in for the socket: records what is written, and fails or writes short on request.
struct FakeSocket
{
    static inline std::vector<std::string> written;
    static inline int failAfter = -1; // writes that succeed before one fails
    static inline bool shortWrite = false;

    static int write(mg_connection*, const char* data, size_t length)
    {
        // Counts down to the failure: with 2, two writes succeed and the third and later ones
        // fail. The -1 never reaches zero, so nothing fails.
        if (failAfter == 0)
            return -1;
        if (failAfter > 0)
            --failAfter;
        written.emplace_back(data, length);
        // A short write reports half the length, 2 for the five characters of "delta", though the
        // whole text was recorded.
        return shortWrite ? (int)length / 2 : (int)length;
    }
    FakeSocket()
    {
        written.clear();
        failAfter = -1;
        shortWrite = false;
    }
};

// The state text already waits in the queue when the client is handed out, so a test that does not
// drain first starts its count at 1.
std::unique_ptr<ClientConnection> readyClient()
{
    auto client = std::make_unique<ClientConnection>(nullptr, 1, FakeSocket::write);
    client->setFirstState("state");
    return client;
}

int drain(ClientConnection& client)
{
    int written = 0;
    client.drainAndWrite(written);
    return written;
}
} // namespace

TEST(ClientQueue, TelemetryIsLimitedAndGoesFirstOnOverflow)
{
    FakeSocket socket;
    auto client = readyClient();
    for (int i = 0; i < 5; ++i)
        client->enqueue("telemetry", true);
    EXPECT_EQ(client->queuedCount(), 1u + 4u) << "a fifth telemetry message is dropped";
    drain(*client);
    client->enqueue("telemetry", true);
    EXPECT_EQ(client->queuedCount(), 1u);

    // 4 telemetry and 124 others fill the queue; one more non-droppable erases the telemetry.
    for (int i = 0; i < 3; ++i)
        client->enqueue("telemetry", true);
    for (int i = 0; i < 124; ++i)
        client->enqueue("delta " + std::to_string(i), false);
    ASSERT_EQ(client->queuedCount(), 128u);
    // All four telemetry messages go to make room for one text: 128 - 4 + 1 = 125.
    client->enqueue("newest", false);
    EXPECT_EQ(client->queuedCount(), 125u);
    EXPECT_FALSE(client->takeLostStateMessages()) << "only telemetry was lost";
}

TEST(ClientQueue, OverflowDropsTheOldestAndAsksForAFreshState)
{
    FakeSocket socket;
    auto client = readyClient();
    // With the state, 131 texts are queued for 128 places. The three oldest go, which are the
    // state, delta 0 and delta 1, so delta 2 is written first.
    for (int i = 0; i < 130; ++i)
        client->enqueue("delta " + std::to_string(i), false);
    EXPECT_EQ(client->queuedCount(), 128u);
    EXPECT_TRUE(client->takeLostStateMessages());
    // Asking takes the flag down, so one overflow leads to one fresh state and not to one at each
    // check.
    EXPECT_FALSE(client->takeLostStateMessages());
    drain(*client);
    EXPECT_EQ(FakeSocket::written.front(), "delta 2");
    EXPECT_EQ(FakeSocket::written.back(), "delta 129");

    client->replaceQueueWith("fresh state");
    drain(*client);
    EXPECT_EQ(FakeSocket::written.back(), "fresh state");
}

TEST(ClientQueue, NothingIsWrittenBeforeTheFirstStateWhichComesFirst)
{
    FakeSocket socket;
    ClientConnection client(nullptr, 1, FakeSocket::write);
    client.enqueue("delta built meanwhile", false);
    EXPECT_EQ(drain(client), 0);
    client.setFirstState("state");
    EXPECT_EQ(drain(client), 2);
    EXPECT_EQ(FakeSocket::written, (std::vector<std::string>{"state", "delta built meanwhile"}));
}

TEST(ClientQueue, AFailedOrShortWriteEmptiesTheQueueAndAsksForADisconnect)
{
    for (const bool shortWrite : {false, true})
    {
        SCOPED_TRACE(shortWrite ? "short" : "failed");
        FakeSocket socket;
        // Six texts wait, the state and five deltas. Failing after 2 leaves the count at 2, while
        // a short first write does not count and leaves it at 0.
        FakeSocket::failAfter = shortWrite ? -1 : 2;
        FakeSocket::shortWrite = shortWrite;
        auto client = readyClient();
        for (int i = 0; i < 5; ++i)
            client->enqueue("delta", false);
        int written = 0;
        EXPECT_EQ(client->drainAndWrite(written), ClientConnection::DrainResult::failed);
        EXPECT_EQ(written, shortWrite ? 0 : 2);
        EXPECT_FALSE(client->hasPending());
    }
}

TEST(ClientQueue, AClosedClientIsNeverWritten)
{
    FakeSocket socket;
    auto client = readyClient();
    client->enqueue("delta", false);
    client->close();
    EXPECT_EQ(drain(*client), 0);
    EXPECT_TRUE(FakeSocket::written.empty());
}

// The embedded server reuses a closed connection's record for the next client, so closing must wait for a
// write in progress and let none start after it.
TEST(ClientQueue, CloseWaitsForTheWriteInProgressAndStopsTheRest)
{
    // Static, so the lambda below can use them without a capture. Their values outlive the test,
    // so a repeated run must reset them by hand.
    static std::atomic<int> writesStarted{0}, writesEnded{0};
    static std::atomic<bool> closing{false};
    writesStarted = 0;
    writesEnded = 0;
    closing = false;
    // Each write holds on until the test is about to close, so that however the threads are scheduled,
    // close() arrives while writes remain to be done.
    const auto slowWrite = [](mg_connection*, const char*, size_t length) {
        ++writesStarted;
        // The limit of 20000 rounds ends the wait even if `closing` is never set, so a broken run
        // can't hang here.
        for (int waited = 0; !closing && waited < 20000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Keeps the write going while close() is called. A close that did not wait would return
        // with one write started but not ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ++writesEnded;
        return (int)length;
    };
    ClientConnection client(nullptr, 1, slowWrite);
    client.setFirstState("state");
    for (int i = 0; i < 5; ++i)
        client.enqueue("delta", false);

    std::thread drainer([&] { drain(client); });
    // The close has something to wait for only once a write has begun.
    while (writesStarted == 0)
        std::this_thread::yield();
    closing = true;
    client.close();
    EXPECT_EQ(writesEnded.load(), writesStarted.load()) << "close returned during a write";
    // Read before the join, so that a write begun after the close would push writesStarted above
    // it.
    const int writtenAtClose = writesEnded.load();
    drainer.join();
    EXPECT_EQ(writesStarted.load(), writtenAtClose) << "a write began after close";
    // Six texts were queued, so a smaller number shows that the close cut the drain short.
    EXPECT_LT(writtenAtClose, 6);
}

TEST(ClientQueue, OnlyTextsWaitingLongAreAStall)
{
    FakeSocket socket;
    auto client = readyClient();
    drain(*client);
    const uint32_t now = juce::Time::getMillisecondCounter();
    EXPECT_FALSE(client->isStalled(now + 60000, 15000)) << "nothing waits";

    // Long idle, then a text arrives: the client is not stalled until that text has waited.
    client->lastWriteMs = now - 60000;
    client->enqueue("delta", false);
    EXPECT_FALSE(client->isStalled(juce::Time::getMillisecondCounter(), 15000));
    // One millisecond past the limit of 15000, counted from about when the text was queued.
    EXPECT_TRUE(client->isStalled(juce::Time::getMillisecondCounter() + 15001, 15000));
}
