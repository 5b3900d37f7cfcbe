#include "server/WebSocketServer.h"

#include "PublishedState.h"
#include "WsTestClient.h"

#include <gtest/gtest.h>

using namespace quelto::test;

// A server publishing a state that the test changes, its callbacks filled in as the processor fills them.
class PublicationOverSocket : public ::testing::Test
{
protected:
    // The port it serves on, or 0 when it could not start.
    int start()
    {
        backing.fill(server);
        const int port = server.start(3456, 20);
        server.callbacksAttached.store(true, std::memory_order_release);
        return port;
    }

    QueltoAudioState state;
    Backing backing;
    WebSocketServer server{state};
};

TEST_F(PublicationOverSocket, AClientGetsTheStateThenOnlyWhatChanges)
{
    const int port = start();
    ASSERT_GT(port, 0);

    WsTestClient client;
    ASSERT_TRUE(client.connect(port));
    const auto first = client.readFrame();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(parse(first->payload)["type"].toString(), "STATE_FULL")
        << "the first message is the whole state";

    // Let the periodic passes settle; an idle instrument then sends nothing at all.
    while (client.readFrame(400))
    {
    }
    EXPECT_FALSE(client.readFrame(500).has_value());

    state.bpm = 93.0;
    state.delay[1].active = true;
    server.forceBroadcast();
    const auto transport = client.readUntil("\"topic\": \"transport\"", 1000);
    ASSERT_TRUE(transport.has_value());
    EXPECT_EQ((double)parse(*transport)["data"]["data"]["bpm"], 93.0);
    const auto micFx = client.readUntil("\"topic\": \"allPlayerMicFx\"", 1000);
    ASSERT_TRUE(micFx.has_value());
    EXPECT_TRUE((bool)parse(*micFx)["data"]["data"][1]["delay"]["active"]);
    server.stop();
}

// What a command changes without forcing a pass is held back while commands keep coming, and reaches the
// clients through the periodic pass once 200 ms have gone by since the last one.
TEST_F(PublicationOverSocket, DeltasWaitTwoHundredMillisecondsAfterTheLastCommand)
{
    const int port = start();
    ASSERT_GT(port, 0);
    WsTestClient client;
    ASSERT_TRUE(client.connect(port));
    while (client.readFrame(400))
    {
    }

    uint32_t lastCommand = 0;
    for (int i = 0; i < 10; ++i)
    {
        // The state changes only once the command is stamped on arrival (no message loop runs it), so that
        // a pass in between could not publish the change before the hold began.
        const auto before = state.lastRemoteCommandMs.load();
        client.sendFrame(R"({"type":"NOT_RUN_HERE"})");
        for (const auto until = juce::Time::getMillisecondCounter() + 2000;
             state.lastRemoteCommandMs.load() == before && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep(1);
        lastCommand = state.lastRemoteCommandMs.load();
        ASSERT_NE(lastCommand, before) << "command " << i << " was not stamped";
        state.bpm = 90.0 + i;
        EXPECT_FALSE(client.readUntil("\"topic\": \"transport\"", 50).has_value())
            << "a delta within 200 ms of a command, at command " << i;
    }
    const auto transport = client.readUntil("\"topic\": \"transport\"", 2000);
    const auto waited = juce::Time::getMillisecondCounter() - lastCommand;
    ASSERT_TRUE(transport.has_value());
    EXPECT_EQ((double)parse(*transport)["data"]["data"]["bpm"], 99.0);
    EXPECT_GE(waited, 190u);
    EXPECT_LE(waited, 1000u);
    server.stop();
}
