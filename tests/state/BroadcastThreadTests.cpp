/*
 * Drives WsBroadcastThread by hand against a fake server, to pin when messages leave, in what
 * order and which are dropped. A test changes the fake's state or flags, moves its clock with
 * wakeAfter, which runs one serviceOnce on the test's own thread, and reads what the host
 * callbacks recorded. Time is therefore exact, except in the last test, which starts the real
 * thread to time its deletion.
 */
#include "state/WsBroadcastThread.h"

#include "core/QueltoAudioState.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// A server stand-in that records what the thread hands it, with a clock the test moves.
struct FakeServer
{
    QueltoAudioState state;
    std::atomic<bool> attached{true}, deltaPending{false}, serverUp{true};
    uint32_t lastDeltaMs = 0;
    uint32_t clock = 10000;
    uint64_t capture = 0;
    int deltaPasses = 0, periodicPasses = 0, fullStates = 0;
    std::vector<std::pair<std::string, bool>> enqueued; // text, droppable
    // Declared last, so it is destroyed first: the host holds pointers and lambdas into the
    // members above, which must outlive the thread.
    std::unique_ptr<WsBroadcastThread> thread;

    FakeServer()
    {
        WsBroadcastThread::Host host;
        host.state = &state;
        host.callbacksAttached = &attached;
        host.deltaPending = &deltaPending;
        host.lastDeltaMs = &lastDeltaMs;
        host.serverUp = &serverUp;
        host.capturePosition = [this](int) { return capture; };
        host.buildTelemetry = [] { return std::string("telemetry"); };
        host.buildDeltas = [this] {
            ++deltaPasses;
            return std::vector<std::string>{"delta"};
        };
        host.buildFullState = [this] {
            ++fullStates;
            return std::string("STATE_FULL");
        };
        // Goes back into the thread's own queue. The lambda reads `thread` when called, as it is
        // still null while the host is filled.
        host.broadcastJson = [this](const std::string& text) { thread->push(text); };
        host.broadcastStateDelta = [this] { ++periodicPasses; };
        host.enqueueToClients = [this](const std::string& text, bool droppable) {
            enqueued.emplace_back(text, droppable);
        };
        host.drainAllClients = [] {};
        host.nowMs = [this] { return clock; };
        thread = std::make_unique<WsBroadcastThread>(std::move(host));
    }

    int count(const std::string& text) const
    {
        return (int)std::count_if(enqueued.begin(), enqueued.end(),
                                  [&](const auto& e) { return e.first == text; });
    }
    void wakeAfter(uint32_t ms)
    {
        clock += ms;
        thread->serviceOnce();
    }
};
} // namespace

TEST(BroadcastThread, TelemetryGoesOutOnlyWhileItsValuesMove)
{
    FakeServer server;
    server.thread->telemetryPending = true;
    server.wakeAfter(33);
    EXPECT_EQ(server.count("telemetry"), 1) << "the first request always sends";
    EXPECT_TRUE(server.enqueued.back().second) << "telemetry is droppable";

    struct Case
    {
        const char* what;
        std::function<void(FakeServer&)> change;
        bool sends;
    };
    // The cases share one server and build on each other, so their order counts: 0.004 on a master
    // level stays within the threshold and the later 0.2 passes it; player 3's meter moves first
    // while inactive, then after activation.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, false},
        {"master within threshold", [](auto& s) { s.state.masterLevels[0] = 0.004f; }, false},
        {"master beyond", [](auto& s) { s.state.masterLevels[1] = 0.2f; }, true},
        {"playhead within", [](auto& s) { s.state.playhead = s.state.playhead.load() + 0.0005; }, false},
        {"playhead beyond", [](auto& s) { s.state.playhead = 1.5; }, true},
        {"capture moved", [](auto& s) { s.capture = 512; }, true},
        {"inactive player's input", [](auto& s) { s.state.inputLevels[3][0] = 0.9f; }, false},
        {"active player's input",
         [](auto& s) {
             s.state.playerSlotActive[3] = true;
             s.state.inputLevels[3][1] = 0.9f;
         },
         true},
    };
    for (const auto& c : cases)
    {
        const int before = server.count("telemetry");
        c.change(server);
        // Raised again for each case, so that a case expecting no message shows the values holding
        // it back, not a missing request.
        server.thread->telemetryPending = true;
        server.wakeAfter(33);
        EXPECT_EQ(server.count("telemetry") - before, c.sends ? 1 : 0) << c.what;
    }
}

TEST(BroadcastThread, ForcedPassesAreSpacedAndNeverLost)
{
    FakeServer server;
    server.deltaPending = true;
    server.wakeAfter(1);
    EXPECT_EQ(server.deltaPasses, 1);
    EXPECT_EQ(server.count("delta"), 1) << "a forced delta reaches the clients in the same wake";

    server.deltaPending = true;
    // 50 ms after the first pass the second request must wait. The wakes then reach 83 and 116 ms,
    // still too early, and 150 ms, where it runs without being raised again.
    server.wakeAfter(50);
    EXPECT_EQ(server.deltaPasses, 1);
    EXPECT_TRUE(server.deltaPending.load()) << "held back, not dropped";
    server.wakeAfter(33);
    server.wakeAfter(33);
    EXPECT_EQ(server.deltaPasses, 1);
    server.wakeAfter(34); // 150 ms after the first pass
    EXPECT_EQ(server.deltaPasses, 2);
}

TEST(BroadcastThread, PeriodicPassRunsOnlyInThePrimaryAndOnlyOnceAttached)
{
    FakeServer server;
    server.attached = false;
    server.wakeAfter(200);
    EXPECT_EQ(server.periodicPasses, 0);
    server.attached = true;
    server.state.tempoAdoptedFlag = true; // the audio thread took the host's tempo
    server.wakeAfter(100);
    EXPECT_FALSE(server.state.tempoAdoptedFlag.load()) << "a periodic pass publishes the adopted tempo";
    // With the 100 ms wake before them, these two make 200 ms since attaching, which holds exactly
    // two passes.
    server.wakeAfter(50);
    server.wakeAfter(50);
    EXPECT_EQ(server.periodicPasses, 2);

    FakeServer secondary;
    // `attached` is true by default, so serverUp alone holds the passes back, and a whole second
    // of wakes leaves the adopted flag set.
    secondary.serverUp = false;
    secondary.state.tempoAdoptedFlag = true;
    for (int i = 0; i < 10; ++i)
        secondary.wakeAfter(100);
    EXPECT_EQ(secondary.periodicPasses, 0);
    EXPECT_TRUE(secondary.state.tempoAdoptedFlag.load());
}

TEST(BroadcastThread, AFullQueueDropsTheNewestAndThenResendsTheWholeState)
{
    FakeServer server;
    // m0 to m126 fit and m127 is refused, so 127 texts go out, followed by one full state that
    // makes up for the loss and must not be droppable itself.
    for (int i = 0; i < 128; ++i)
        server.thread->push("m" + std::to_string(i));
    server.wakeAfter(33);
    ASSERT_EQ(server.enqueued.size(), 128u);
    for (int i = 0; i < 127; ++i)
        EXPECT_EQ(server.enqueued[(size_t)i].first, "m" + std::to_string(i));
    EXPECT_EQ(server.enqueued.back().first, "STATE_FULL");
    EXPECT_FALSE(server.enqueued.back().second);
    server.wakeAfter(33);
    EXPECT_EQ(server.fullStates, 1);
}

TEST(BroadcastThread, HostTempoOverridesBetweenWakesMakeOneLine)
{
    juce::StringArray lines;
    {
        const LogCapture capture;
        FakeServer server;
        server.state.hostOverrideFromBpm = 120.0;
        server.state.hostOverrideToBpm = 92.456;
        server.state.hostOverrideCount = 2;
        // The first wake reports both overrides in one line and the second must add none, so the
        // count may not be reported twice. 92.456 prints rounded, as 92.46.
        server.wakeAfter(33);
        server.wakeAfter(33);
        lines = capture.all();
    }

    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("[Tempo] Host override 120.00 -> 92.46 BPM (2 override(s), 0 "
                                  "snap-back(s) after cooldown this session)"))
        << lines[0];
}

TEST(BroadcastThread, DeletingAWaitingThreadReturnsAtOnce)
{
    FakeServer server;
    server.thread->startThread();
    // Gives the thread time to enter its wait. It may call the host by now, so the test touches no
    // plain field meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    server.thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}
