#include "ServerFixture.h"

#include "server/ClientConnection.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>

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

// A client with a receive buffer of 4 KiB that reads nothing.
void neverReads(WsTestClient& client)
{
    const int small = 4096;
    setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
}

const std::string bulkyToast = R"({"type":"SHOW_TOAST","text":")" + std::string(200000, 'x') + "\"}";

// Whether a write to the only client has been under way for over a second: texts wait, and nothing has been
// written since, although the queue is drained every 33 ms.
bool aWriteIsBlocked(WebSocketServer& server)
{
    const std::lock_guard lock(server.clientsMutex);
    return server.clients.size() == 1 && server.clients[0]->hasPending() &&
           juce::Time::getMillisecondCounter() - server.clients[0]->lastWriteMs.load() > 1000;
}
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

// The embedded server does not tell a WebSocket whose handshake answer failed after it was admitted that it
// closed: its place comes back when its connection ends, and once only. A key too long for the answer
// makes the handshake fail there.
TEST(HostileClients, AHandshakeThatFailsAfterAdmissionGivesItsPlaceBack)
{
    RunningServer running;
    auto& server = running.server;
    auto openSockets = [&] {
        const std::lock_guard lock(server.socketsMutex);
        return server.openSockets;
    };
    const std::string keyTooLong(96, 'k');
    for (int i = 0; i < 48; ++i) // twice the limit
    {
        WsTestClient failed;
        ASSERT_FALSE(failed.connect(3456, "WsTestClient", keyTooLong)) << "handshake " << i;
        ASSERT_TRUE(failed.waitForClose(10000)) << "handshake " << i;
    }
    EXPECT_EQ(openSockets(), 0);

    // A WebSocket that became ready and closed gives its place back through its close notice alone.
    WsTestClient leaving, staying;
    for (auto* client : {&leaving, &staying})
    {
        ASSERT_TRUE(client->connect(3456));
        ASSERT_TRUE(client->readUntil("STATE_FULL").has_value());
    }
    EXPECT_EQ(openSockets(), 2);
    leaving.close();
    EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return openSockets() < 2; }, 10000));
    juce::Thread::sleep(200); // the connection's end comes after its close notice
    EXPECT_EQ(openSockets(), 1);
    EXPECT_EQ(server.numClients(), 1);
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
    neverReads(stalled);
    ASSERT_TRUE(healthy.connect(3456));
    ASSERT_TRUE(healthy.readUntil("STATE_FULL").has_value());

    for (int i = 0; i < 40; ++i)
        running.server.broadcastJson(bulkyToast);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(healthy.readUntil("SHOW_TOAST", 30000).has_value());

    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.server.numClients() == 1; }, 30000));
    EXPECT_GE(log.count("mg_websocket_write failed") + log.count("Stalled client force-disconnected"), 1);
    running.server.broadcastJson(R"({"type":"SHOW_TOAST","text":"after"})");
    EXPECT_TRUE(healthy.readUntil("after").has_value());
    EXPECT_TRUE(running.receivesBpm(healthy, 99.0));
}

// While a client that reads nothing is being dropped, the telemetry of a client that reads goes on, with
// no gap of over a second.
TEST(HostileClients, AClientThatStopsReadingDoesNotHoldUpTheOthersTelemetry)
{
    BpmServer running;
    WsTestClient stalled, healthy;
    ASSERT_TRUE(stalled.connect(3456));
    neverReads(stalled);
    ASSERT_TRUE(healthy.connect(3456));
    ASSERT_TRUE(healthy.readUntil("STATE_FULL").has_value());
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        for (double beat = 0.0; playing; beat += 0.01)
        {
            running.state.playhead = beat;
            running.server.requestTelemetryBroadcast();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    for (int i = 0; i < 40; ++i)
        running.server.broadcastJson(bulkyToast);

    uint32_t last = juce::Time::getMillisecondCounter(), longestGap = 0, droppedAt = 0;
    const auto until = last + 40000;
    for (uint32_t now = last; now < until && (droppedAt == 0 || now - droppedAt < 1000);
         now = juce::Time::getMillisecondCounter())
    {
        if (droppedAt == 0 && running.server.numClients() == 1)
            droppedAt = now;
        const auto frame = healthy.readFrame(100);
        if (frame.has_value() && frame->payload.find(R"("telemetry")") != std::string::npos)
        {
            longestGap = std::max(longestGap, now - last);
            last = now;
        }
    }
    longestGap = std::max(longestGap, juce::Time::getMillisecondCounter() - last);
    playing = false;
    audio.join();
    EXPECT_NE(droppedAt, 0u) << "the client that reads nothing is still listed";
    EXPECT_LE(longestGap, 1000u);
}

// Stopping the server while a write to a client that reads nothing is blocked on its full socket: every
// thread ends by itself, and soon.
TEST(HostileClients, StopsWhileAWriteIsBlockedOnAFullSocket)
{
    RunningServer running;
    WsTestClient stalled;
    ASSERT_TRUE(stalled.connect(3456));
    neverReads(stalled);
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.server.numClients() == 1; }, 10000));
    for (int i = 0; i < 40; ++i)
        running.server.broadcastJson(bulkyToast);
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return aWriteIsBlocked(running.server); }, 20000));

    const auto started = juce::Time::getMillisecondCounter();
    auto stopped = std::async(std::launch::async, [&] { running.stop(); });
    if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the server's stop is still waiting after 30 s";
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 5000u);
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
