/*
 * Starts real servers on loopback ports and checks them from outside with HTTP requests and
 * WebSocket clients. The scenarios cover port fallback, retries that run out, a stop with clients
 * attached and a command still queued, and the size of the first state message. Ports are fixed
 * numbers, so they must be free on the machine, and where several servers run at once the order in
 * which they start decides who gets which.
 */
#include "ServerFixture.h"

#include "server/ViteStaticHandler.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

TEST(ServerLifecycle, SecondInstanceTakesTheNextPortServesHttpAndTurnsSocketsAway)
{
    LogCapture log;
    RunningServer primary;
    ASSERT_EQ(primary.boundPort, 3456);
    EXPECT_TRUE(primary.server.serverUp.load());

    // Asks for the port the primary already holds, so one bind fails and the next port, 3457, is
    // taken. Passing false keeps the fixture from marking the callbacks as attached.
    RunningServer secondary(3456, false);
    EXPECT_EQ(secondary.boundPort, 3457);
    EXPECT_FALSE(secondary.server.serverUp.load());
    EXPECT_EQ(log.count("[WebSocket] Failed to start on port 3456: "), 1);

    WsTestClient turnedAway;
    ASSERT_TRUE(turnedAway.connect(3457));
    // The handshake succeeds first; the refusal comes afterwards as a close frame, which is opcode
    // 8.
    const auto frame = turnedAway.readFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->opcode, 8);
    EXPECT_EQ(secondary.server.numClients(), 0);

    EXPECT_EQ(httpGet(3457, "/log/a,b,c,d").status, 200);
    EXPECT_EQ(httpGet(3457, "/").status, webClientResources().empty() ? 404 : 200) << "the page";

    WsTestClient served;
    ASSERT_TRUE(served.connect(3456));
    EXPECT_TRUE(served.readUntil("STATE_FULL").has_value());
}

TEST(ServerLifecycle, PortRetriesEndWhenEveryPortIsTaken)
{
    LogCapture log;
    RunningServer a(3470, false), b(3471, false), c(3472, false);
    ASSERT_EQ(c.boundPort, 3472);

    QueltoAudioState state;
    WebSocketServer server(state);
    // Two retries after the first try make three attempts: 3470, 3471 and 3472, all held by the
    // fixtures above. The shortened text "port 347" matches each of those failures.
    EXPECT_EQ(server.start(3470, 2), 0);
    EXPECT_EQ(log.count("Failed to start on port 347"), 3);
    EXPECT_EQ(log.count("Exhausted all port retries. Server failed to start."), 1);
    EXPECT_FALSE(server.running.load());

    // With -1 retries the start fails as well. The log count runs over the whole test, hence 2
    // here.
    EXPECT_EQ(server.start(3480, -1), 0);
    EXPECT_EQ(log.count("Exhausted all port retries"), 2);

    EXPECT_EQ(a.server.start(4000, 3), 4000) << "a running server answers with the port it was asked for";
    // Status 0 means that nothing answered: the second start returned 4000 without listening
    // there.
    EXPECT_EQ(httpGet(4000, "/").status, 0);
}

TEST(ServerLifecycle, ShutdownWithClientsAttachedIsCleanAndDropsPostedCommands)
{
    RunningServer running;
    int panics = 0;
    running.server.onPanic = [&] { ++panics; };
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < 6; ++i)
    {
        clients.push_back(std::make_unique<WsTestClient>());
        ASSERT_TRUE(clients.back()->connect(3456));
        ASSERT_TRUE(clients.back()->readUntil("STATE_FULL").has_value());
    }
    // Posted by a worker but not yet run: the message thread has not been pumped.
    clients[0]->sendFrame(R"({"type":"PANIC"})");
    // Waits up to 400 times 5 ms, about two seconds, for a worker to queue the command. Sleeping
    // instead of pumping keeps it queued.
    for (int i = 0; i < 400 && running.server.dispatchBacklog.load() == 0; ++i)
        juce::Thread::sleep(5);
    ASSERT_EQ(running.server.dispatchBacklog.load(), 1);

    const auto started = juce::Time::getMillisecondCounter();
    running.stop();
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_FALSE(running.server.running.load());
    EXPECT_EQ(running.server.numClients(), 0);
    EXPECT_FALSE(running.server.onPanic) << "stopping empties the slots";
    for (auto& client : clients)
        EXPECT_TRUE(client->waitForClose());

    // The slot is filled again so that a command surviving the stop would be counted; with an
    // empty slot, zero panics would prove nothing.
    running.server.onPanic = [&] { ++panics; };
    quelto::test::pumpMessages(100);
    EXPECT_EQ(panics, 0);
    running.server.stop(); // a second stop does nothing
}

TEST(ServerLifecycle, ALargeFirstStateIsSentWithoutWaveformPeaks)
{
    LogCapture log;
    RunningServer running;
    // Static storage lets the lambdas below use the riffs without a capture and return a reference
    // that stays valid.
    static std::vector<Riff> riffs(60);
    for (auto& riff : riffs)
    {
        riff.layerBuffers.resize(Riff::maxLayers);
        riff.waveformPeaks.assign(Riff::maxLayers, std::vector<float>(Riff::peaksPerLayer, 0.123456f));
    }
    running.server.getRiffs = []() -> const std::vector<Riff>& { return riffs; };
    running.server.withRiffs = [](const std::function<void(const std::vector<Riff>&)>& visit) {
        visit(riffs);
    };

    WsTestClient client;
    // The user agent has 60 characters, while the log line is expected to show the first 40.
    ASSERT_TRUE(client.connect(3456, std::string(60, 'u')));
    const auto state = client.readUntil("STATE_FULL");
    ASSERT_TRUE(state.has_value());
    EXPECT_LE(state->size(), 200000u);
    EXPECT_EQ(log.count(" bytes [peaks skipped], UA: " + juce::String::repeatedString("u", 40) + ")"), 1);
}
