#include "ServerFixture.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace
{
// A server whose bindings answer one command, so that a test can see it still works.
struct BpmServer : RunningServer
{
    BpmServer()
    {
        server.onSetBpm = [this](double bpm) { lastBpm = bpm; };
    }
    bool receivesBpm(WsTestClient& client, double bpm)
    {
        client.sendFrame(R"({"type":"SET_BPM","bpm":)" + std::to_string(bpm) + "}");
        return quelto::test::pumpMessagesUntil([&] { return lastBpm == bpm; }, 20000);
    }
    double lastBpm = 0.0;
};
} // namespace

TEST(HostileClients, TwelveClientsAtOnceAndHttpStillAnswers)
{
    BpmServer running;
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < 12; ++i)
    {
        clients.push_back(std::make_unique<WsTestClient>());
        ASSERT_TRUE(clients.back()->connect(3456));
        ASSERT_TRUE(clients.back()->readUntil("STATE_FULL", 20000).has_value()) << "client " << i;
    }
    EXPECT_EQ(running.server.numClients(), 12);
    EXPECT_EQ(httpGet(3456, "/log/1,2,3,4", 20000).status, 200);
    EXPECT_TRUE(running.receivesBpm(*clients[11], 101.0));

    // Beyond the socket limit, further sockets are refused while HTTP goes on answering.
    for (int i = 12; i < 24; ++i)
    {
        clients.push_back(std::make_unique<WsTestClient>());
        ASSERT_TRUE(clients.back()->connect(3456)) << "socket " << i;
    }
    WsTestClient refused;
    EXPECT_FALSE(refused.connect(3456));
    EXPECT_EQ(httpGet(3456, "/log/5,6,7,8", 20000).status, 200);

    // The closing socket leaves the client list before it gives back its place among the open sockets, so
    // the place is waited for as a phone reconnecting would: by trying again.
    clients.front()->close();
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.server.numClients() == 23; }, 20000));
    WsTestClient admitted;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    bool wasAdmitted = false;
    while (!(wasAdmitted = admitted.connect(3456)) && juce::Time::getMillisecondCounter() < deadline)
    {
        admitted.close();
        juce::Thread::sleep(50);
    }
    EXPECT_TRUE(wasAdmitted);
    EXPECT_TRUE(admitted.readUntil("STATE_FULL", 20000).has_value());
}

TEST(HostileClients, BrokenFramesAreDroppedAndTheConnectionStaysUseful)
{
    LogCapture log;
    BpmServer running;
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    ASSERT_TRUE(client.readUntil("STATE_FULL").has_value());

    client.sendFrame("{not json");
    client.sendFrame("null");
    client.sendFrame("[1,2]");
    client.sendFrame("42");
    client.sendFrame(R"({"type":5})");
    client.sendFrame(R"({"type":"SET_BPM","bpm":{"nested":[1,2]}})");
    client.sendFrame(R"({"type":"SET_BPM","bpm":"fast"})");
    client.sendFrame(std::string("\xff\xfe\x00\x01", 4));
    client.sendFrame(R"({"type":"PANIC"})", 1, false);     // a fragment is not a whole command
    client.sendFrame(R"({"type":"SET_BPM","bpm":77})", 9); // a ping carries no command
    client.sendLargeFrame(3 << 20, ' ');
    // Numbers beyond what the parser reads safely make a frame as unreadable as broken JSON; in a string
    // they are read as the largest number.
    client.sendFrame(R"({"type":"SET_BPM","bpm":1e5058775470})");
    client.sendFrame(R"({"type":"SET_BPM","bpm":12345678901234567890123})");
    client.sendFrame(R"({"type":"SET_BPM","bpm":"-1e5058775470"})");
    EXPECT_TRUE(running.receivesBpm(client, 123.0));
    EXPECT_EQ(log.count("Received malformed JSON: {not json"), 1);
    EXPECT_EQ(log.count("Received malformed JSON: {\"type\":\"SET_BPM\",\"bpm\":1"), 2);
    EXPECT_EQ(log.count("Dropped a frame of 3145728 bytes"), 1);
    EXPECT_NE(running.lastBpm, 77.0);

    // A line feed in a frame does not start a line of the log, nor one in a command's type, which is
    // also cut short however long a client makes it.
    client.sendFrame("{\"type\":\"SET_BPM\",\n\"bpm\":124}");
    client.sendFrame(R"({"type":"NO\nSUCH\r[WebSocket] forged"})");
    client.sendFrame(R"({"type":")" + std::string(100000, 'X') + R"("})");
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.lastBpm == 124.0; }));
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] {
        return log.count("Unknown command: NO SUCH [WebSocket] forged") == 1 &&
               log.count("Unknown command: XXXX") == 1;
    }));
    for (const auto& line : log.all())
    {
        EXPECT_FALSE(line.containsChar('\n') || line.containsChar('\r')) << line;
        if (line.contains("Unknown command: X"))
        {
            EXPECT_LT(line.length(), 200);
        }
    }
}

TEST(HostileClients, CloseFramesAreNotParsedAsCommands)
{
    BpmServer running;
    int panics = 0;
    running.server.onPanic = [&] { ++panics; };
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    ASSERT_TRUE(client.readUntil("STATE_FULL").has_value());
    client.sendFrame(R"({"type":"PANIC"})", 8);
    EXPECT_TRUE(client.waitForClose());
    quelto::test::pumpMessages(200);
    EXPECT_EQ(panics, 0);
    EXPECT_EQ(running.server.numClients(), 0);
}

// A client that stops reading fills its socket; its writes then time out and it is disconnected, while
// the instrument and the other clients go on.
TEST(HostileClients, ClientThatStopsReadingIsDisconnected)
{
    LogCapture log;
    BpmServer running;
    WsTestClient stalled, healthy;
    ASSERT_TRUE(stalled.connect(3456));
    const int small = 4096;
    setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    ASSERT_TRUE(healthy.connect(3456));
    ASSERT_TRUE(healthy.readUntil("STATE_FULL").has_value());

    const std::string bulky = R"({"type":"SHOW_TOAST","text":")" + std::string(200000, 'x') + "\"}";
    for (int i = 0; i < 40; ++i)
        running.server.broadcastJson(bulky);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(healthy.readUntil("SHOW_TOAST", 30000).has_value());

    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.server.numClients() == 1; }, 30000));
    EXPECT_GE(log.count("mg_websocket_write failed") + log.count("Stalled client force-disconnected"), 1);
    running.server.broadcastJson(R"({"type":"SHOW_TOAST","text":"after"})");
    EXPECT_TRUE(healthy.readUntil("after").has_value());
    EXPECT_TRUE(running.receivesBpm(healthy, 99.0));
}

TEST(HostileClients, TheLinesClientsCauseAreKeptWithinARate)
{
    LogCapture log;
    quelto::websocket::ClientLogBudget budget;
    const auto line = juce::String::repeatedString("x", 1024);
    constexpr int perWindow = (int)(quelto::websocket::ClientLogBudget::bytesPerSecond / 1024);
    for (int i = 0; i < 40; ++i)
        budget.log(line, 5000u + (uint32_t)i * 20u);
    EXPECT_EQ(log.count(line), perWindow);

    budget.log("after the flood", 6000u);
    EXPECT_EQ(log.count("[WebSocket] " + juce::String(40 - perWindow) +
                        " lines from clients were not logged (over 16384 bytes a second)"),
              1);
    EXPECT_EQ(log.count("[WebSocket] after the flood"), 1);
    budget.log("quiet again", 9000u);
    EXPECT_EQ(log.count("not logged"), 1) << "the count is told once";
}
