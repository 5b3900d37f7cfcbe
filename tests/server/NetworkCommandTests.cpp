/*
 * Drives a running server with WebSocket clients and checks which of them is answered, with what,
 * and which callback is reached. CaptureServer puts its own callbacks into the server and records
 * their calls, which the tests compare with what they sent. Errors are expected at every connected
 * client, riff replies at the asking one alone. Waits have a time limit, and those for a callback
 * pump the message loop meanwhile.
 */
#include "ServerFixture.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// A frame that never came becomes a void var, whose fields read as 0 or empty text, so the
// comparisons after it fail instead of reading an empty optional.
juce::var parse(const std::optional<std::string>& text)
{
    return text.has_value() ? juce::JSON::parse(juce::String(*text)) : juce::var();
}

// Player 1 has recorded something; the others have not.
struct CaptureServer : RunningServer
{
    CaptureServer()
    {
        server.getCapturePosition = [](int player) { return player == 1 ? uint64_t{960} : uint64_t{0}; };
        // Appends without a lock, unlike the starts below: the test reads sections while it pumps
        // messages, so this callback has to run on that same thread.
        server.onTriggerSection = [this](float bars, int player, uint64_t, double) {
            sections.push_back({bars, player});
        };
        server.onStartFirstLoopRecord = [this](int player, uint64_t, double) {
            const std::lock_guard lock(startsMutex);
            starts.push_back(player);
        };
    }
    // Returns a copy made under the lock, so a test can compare it while the worker may still
    // append.
    std::vector<int> takeStarts()
    {
        const std::lock_guard lock(startsMutex);
        return starts;
    }
    std::vector<std::pair<float, int>> sections;

private:
    std::mutex startsMutex;
    std::vector<int> starts; // filled on a worker thread
};
} // namespace

TEST(NetworkCommands, ASectionOnAnEmptyBufferIsAnsweredToEveryClient)
{
    CaptureServer running;
    WsTestClient sender, other;
    ASSERT_TRUE(sender.connect(3456));
    ASSERT_TRUE(other.connect(3456));
    ASSERT_TRUE(other.readUntil("STATE_FULL").has_value());

    for (const int player : {2, 7, 0, -4})
    {
        SCOPED_TRACE(player);
        sender.sendFrame(R"({"type":"TRIGGER_SECTION","bars":4,"reqId":"s-1","playerId":)" +
                         std::to_string(player) + "}");
        const auto error = parse(other.readUntil("\"ERROR\""));
        EXPECT_EQ((int)error["code"], 2051);
        EXPECT_EQ(error["msg"].toString(), "ERR_BUFFER_EMPTY");
        EXPECT_EQ(error["reqId"].toString(), "s-1");
        // The error is read from the sender as well in each round, which shows that a broadcast
        // does not leave out the client that caused it.
        EXPECT_TRUE(sender.readUntil("\"ERROR\"").has_value());
    }
    // Without a playerId the request goes to player 1, who has a recording. A size of exactly 1
    // also shows that none of the four refused requests reached the callback.
    sender.sendFrame(R"({"type":"TRIGGER_SECTION","bars":4})");
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.sections.size() == 1; }));
    EXPECT_EQ(running.sections, (std::vector<std::pair<float, int>>{{4.0f, 1}}));

    // A first loop for a player without a buffer is dropped; player 1 is the default.
    sender.sendFrame(R"({"type":"START_FIRST_LOOP_RECORD","playerId":7})");
    sender.sendFrame(R"({"type":"START_FIRST_LOOP_RECORD"})");
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return !running.takeStarts().empty(); }));
    // The wait above ends at the first start; the pause gives a start for player 7 time to turn up
    // before the exact comparison.
    juce::Thread::sleep(50);
    EXPECT_EQ(running.takeStarts(), std::vector<int>{1});
}

TEST(NetworkCommands, OnlyCommandsStampTheTimeOfTheLastCommand)
{
    CaptureServer running;
    running.server.withRiffs = [](const std::function<void(const std::vector<Riff>&)>& visit) { visit({}); };
    running.server.getRiffWaveformPeaks = [](const juce::Uuid&) { return std::vector<std::vector<float>>{}; };
    WsTestClient client, other;
    ASSERT_TRUE(client.connect(3456));
    ASSERT_TRUE(other.connect(3456));
    ASSERT_TRUE(other.readUntil("STATE_FULL").has_value());
    auto& stamp = running.state.lastRemoteCommandMs;

    client.sendFrame(R"({"type":"GET_RIFF_PAGE","offset":0,"count":40})");
    EXPECT_TRUE(client.readUntil("RIFF_PAGE").has_value());
    client.sendFrame(R"({"type":"GET_RIFF_PEAKS","riffIds":[]})");
    EXPECT_TRUE(client.readUntil("RIFF_PEAKS").has_value());
    client.sendFrame("{}");
    client.sendFrame("[]");
    // Neither "{}" nor "[]" has a reply to wait for, so a short pause stands in for one before the
    // stamp is read.
    juce::Thread::sleep(50);
    EXPECT_EQ(stamp.load(), 0u);
    EXPECT_FALSE(other.readUntil("RIFF_", 300).has_value()) << "replies go to the asking client only";

    // A command of unknown type still sets the stamp.
    client.sendFrame(R"({"type":"NO_SUCH_COMMAND"})");
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return stamp.load() != 0; }));
}

TEST(NetworkCommands, NetworkAddressRequestsAreAnsweredWithTheAddressAndUsbStatus)
{
    CaptureServer running;
    running.server.getNetworkAddress = [] { return juce::String("192.168.1.20:3456"); };
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    client.sendFrame(R"({"type":"GET_NETWORK_ADDRESS"})");
    std::vector<std::string> topics;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (topics.size() < 3 && juce::Time::getMillisecondCounter() < deadline)
    {
        // The loop takes turns: work queued for the message thread runs only while this thread
        // pumps, and readFrame can hold it for 200 ms.
        quelto::test::pumpMessages(20);
        const auto frame = client.readFrame(200);
        if (!frame.has_value())
            continue;
        const auto json = juce::JSON::parse(juce::String(frame->payload));
        // The state publication sends its own deltas meanwhile; only the network topics are asked about.
        const auto topic = json["data"]["topic"].toString();
        if (json["type"] == "STATE_DELTA" && (topic == "networkAddress" || topic.startsWith("usb")))
            topics.push_back(json["data"]["topic"].toString().toStdString() + "=" +
                             json["data"]["data"].toString().toStdString());
    }
    // The order is part of the check. A false flag reads as "0" through juce::var::toString.
    EXPECT_EQ(topics, (std::vector<std::string>{"networkAddress=192.168.1.20:3456",
                                                "usbAddress=", "usbUnauthorized=0"}));
}
