#include "server/AdbReverseBridge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using namespace quelto::net;

TEST(AdbBridge, ParsesTheDaemonsAnswersAndDeviceLists)
{
    std::string payload;
    // An answer is OKAY, four hexadecimal digits for the length, then the payload. 000A takes ten
    // characters, so the "+" after them is left out.
    EXPECT_TRUE(parseAdbSocketResponse("OKAY0005abcde", payload));
    EXPECT_EQ(payload, "abcde");
    EXPECT_TRUE(parseAdbSocketResponse("OKAY000Aabcdefghij+", payload));
    EXPECT_EQ(payload, "abcdefghij");
    // Too short a payload, another status, a length with a "g" in it and a missing length all
    // fail, and the payload of the last success must not stay behind.
    EXPECT_FALSE(parseAdbSocketResponse("OKAY0005abc", payload));
    EXPECT_FALSE(parseAdbSocketResponse("FAIL0005abcde", payload));
    EXPECT_FALSE(parseAdbSocketResponse("OKAY00g5abcde", payload));
    EXPECT_FALSE(parseAdbSocketResponse("OKAY", payload));
    EXPECT_TRUE(payload.empty());

    // The list mixes tabs with spaces and CRLF with LF. Only the two entries in the state "device"
    // give serials; the offline one and the line without a state count nowhere.
    const auto snapshot =
        parseAdbDevicesOutput("List of devices attached\r\n* daemon started successfully\r\n"
                              "R58M123\tdevice\r\nemulator-5554 offline\r\n\r\n"
                              "ZX1 unauthorized\nlonely\nABC   device usb:1-1\n");
    EXPECT_EQ(snapshot.serials, (std::vector<std::string>{"R58M123", "ABC"}));
    EXPECT_EQ(snapshot.unauthorizedCount, 1);
}

namespace
{
// A debug bridge server on a loopback port that answers every device-list request with `devices`.
class ScriptedDaemon
{
public:
    // The port is bound before the thread starts, so a test can check `listening` straight after
    // construction. One client is served at a time and its connection closes at the end of each
    // round.
    explicit ScriptedDaemon(int port)
    {
        listening = socket.createListener(port, "127.0.0.1");
        thread = std::thread([this] {
            while (!stopping)
            {
                std::unique_ptr<juce::StreamingSocket> client(socket.waitForNextConnection());
                // The close in the destructor ends the wait; whether it then gives null or a last
                // connection, the loop goes back to its condition and sees `stopping`.
                if (client == nullptr || stopping)
                    continue;
                char request[16];
                // 000c is the length of the twelve characters of "host:devices", which makes 16
                // bytes in all. The buffer has no terminator, so the string is built with its
                // length.
                if (client->read(request, 16, true) == 16 && std::string(request, 16) == "000chost:devices")
                {
                    const auto list = devices();
                    // Room for four digits and the terminator. "SER1\tdevice\n" has 12 characters,
                    // so its answer begins with OKAY000c.
                    char length[5];
                    std::snprintf(length, sizeof(length), "%04x", (unsigned)list.size());
                    const auto answer = "OKAY" + std::string(length) + list;
                    client->write(answer.data(), (int)answer.size());
                }
            }
        });
    }
    ~ScriptedDaemon()
    {
        // The flag goes up before the close, so the woken thread finds it set. The join must come
        // before the members that the thread uses are destroyed.
        stopping = true;
        socket.close();
        thread.join();
    }
    void setDevices(std::string list)
    {
        const std::lock_guard lock(mutex);
        listed = std::move(list);
    }
    std::string devices()
    {
        const std::lock_guard lock(mutex);
        return listed;
    }
    bool listening = false;

private:
    juce::StreamingSocket socket;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::string listed;
    std::thread thread;
};

// An `adb` that notes its arguments in a file and succeeds; or one whose "reverse" notes its process id and
// then hangs.
struct ScriptedAdb
{
    // The script appends its arguments to the calls file, one line for each run. Asked for
    // "devices", it prints a list with USB1 in it.
    explicit ScriptedAdb(bool reverseHangs = false)
    {
        folder.createDirectory();
        // The process id goes to a .part file that is then renamed, so a test can't read it half
        // written. The exec keeps that id for the sleep, so the noted process is the one that
        // hangs.
        program.replaceWithText(
            "#!/bin/sh\necho \"$@\" >> '" + calls.getFullPathName() + "'\n" +
                "[ \"$1\" = devices ] && printf 'List of devices attached\\nUSB1\\tdevice\\n'\n" +
                (reverseHangs ? "[ \"$3\" = reverse ] && echo $$ > '" + hangingPid.getFullPathName() +
                                    ".part' && mv '" + hangingPid.getFullPathName() + ".part' '" +
                                    hangingPid.getFullPathName() + "' && exec sleep 60\n"
                              : juce::String()) +
                "exit 0\n",
            false, false, "\n");
        program.setExecutePermission(true);
    }
    ~ScriptedAdb() { folder.deleteRecursively(); }
    juce::StringArray runs() const { return juce::StringArray::fromLines(calls.loadFileAsString().trim()); }

    // Must stay above the three files below, which are built from it in order of declaration.
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("adb-" + juce::Uuid().toString());
    const juce::File program = folder.getChildFile("adb");
    const juce::File calls = folder.getChildFile("calls");
    const juce::File hangingPid = folder.getChildFile("hanging.pid");
};
} // namespace

TEST(AdbBridge, SetsUpOneTunnelPerDeviceAndNoticesChanges)
{
    constexpr int daemonPort = 25037;
    ScriptedDaemon daemon(daemonPort);
    ASSERT_TRUE(daemon.listening);
    ScriptedAdb adb;
    AdbReverseBridge bridge({}, daemonPort);
    int changes = 0;
    bridge.start(0, [&] { ++changes; }); // port 0 starts nothing
    EXPECT_EQ(bridge.getUsbAddress(), "");

    // The bridge is driven poll by poll here; its thread would do the same every five seconds.
    const auto path = adb.program.getFullPathName().toStdString();
    AdbReverseBridge polled({}, daemonPort);
    daemon.setDevices("SER1\tunauthorized\n");
    polled.pollOnce(path, false);
    EXPECT_TRUE(polled.isUnauthorized());
    EXPECT_EQ(adb.runs().size(), 0);

    daemon.setDevices("SER1\tdevice\n");
    polled.pollOnce(path, false);
    // The second poll sees the same device and must not run the program again, so a single command
    // is noted.
    polled.pollOnce(path, false);
    EXPECT_FALSE(polled.isUnauthorized());
    EXPECT_TRUE(polled.isTunnelActive());
    EXPECT_EQ(adb.runs(), juce::StringArray("-s SER1 reverse tcp:0 tcp:0"));

    daemon.setDevices("");
    polled.pollOnce(path, false);
    EXPECT_FALSE(polled.isTunnelActive());
}

TEST(AdbBridge, WithoutADaemonItListsDevicesThroughTheProgramOnlyWhenAsked)
{
    ScriptedAdb adb;
    AdbReverseBridge bridge({}, 25038); // nothing listens there
    const auto path = adb.program.getFullPathName().toStdString();
    // Without a daemon, a poll with false leaves the program alone. With true it runs "devices",
    // finds USB1 in the output and then sets up the tunnel, hence two runs in that order.
    bridge.pollOnce(path, false);
    EXPECT_EQ(adb.runs().size(), 0);
    EXPECT_FALSE(bridge.isTunnelActive());
    bridge.pollOnce(path, true);
    EXPECT_EQ(adb.runs(), juce::StringArray("devices", "-s USB1 reverse tcp:0 tcp:0"));
    EXPECT_TRUE(bridge.isTunnelActive());
}

TEST(AdbBridge, ThreadReportsTheTunnelThroughItsCallback)
{
    constexpr int daemonPort = 25039;
    ScriptedDaemon daemon(daemonPort);
    daemon.setDevices("SER9\tdevice\n");
    ScriptedAdb adb;
    AdbReverseBridge bridge([&] { return adb.program.getFullPathName(); }, daemonPort);
    std::atomic<int> changes{0};
    bridge.start(3456, [&] { ++changes; });
    for (int i = 0; i < 200 && changes == 0; ++i)
        juce::Thread::sleep(10);
    EXPECT_EQ(changes.load(), 1);
    EXPECT_EQ(bridge.getUsbAddress(), "127.0.0.1:3456");
    EXPECT_EQ(adb.runs(), juce::StringArray("-s SER9 reverse tcp:3456 tcp:3456"));
    bridge.stop();
    EXPECT_EQ(bridge.getUsbAddress(), "");
}

// Stopping the bridge while its `adb` hangs kills the program, reaps it and returns at once, not when the
// run's own time-out comes.
TEST(AdbBridge, StopKillsAHangingProgramAndReturnsAtOnce)
{
    constexpr int daemonPort = 25040;
    ScriptedDaemon daemon(daemonPort);
    ASSERT_TRUE(daemon.listening);
    daemon.setDevices("SER5\tdevice\n");
    ScriptedAdb adb(true);
    AdbReverseBridge bridge([&] { return adb.program.getFullPathName(); }, daemonPort);
    bridge.start(3456, [] {});
    for (int i = 0; i < 500 && !adb.hangingPid.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(adb.hangingPid.existsAsFile()) << "the program was not run";
    const auto pid = (pid_t)adb.hangingPid.loadFileAsString().trim().getIntValue();
    // A pid of 0 or below would make the kill further down address a process group instead of one
    // process.
    ASSERT_GT(pid, 0);

    const auto started = juce::Time::getMillisecondCounter();
    bridge.stop();
    // The script would sleep for 60 seconds, so a return within 500 ms shows that the stop did not
    // wait for it.
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 500u);
    // Signal 0 only asks whether the process exists. A killed child that was not reaped still
    // exists as a zombie, so -1 proves both steps.
    EXPECT_EQ(::kill(pid, 0), -1) << "the program still runs, or was not reaped";
}

// However long the thread's last step takes, a stop waits for the thread to end by itself rather than end it
// by force, which would leave that step half done.
TEST(AdbBridge, StopWaitsForTheThreadToEndByItself)
{
    std::atomic<bool> looking{false}, finished{false};
    AdbReverseBridge bridge(
        [&] {
            looking = true;
            juce::Thread::sleep(3500); // beyond the stop's first wait of three seconds
            finished = true;
            return juce::String();
        },
        25041);
    bridge.start(3456, [] {});
    for (int i = 0; i < 500 && !looking; ++i)
        juce::Thread::sleep(10);
    ASSERT_TRUE(looking);
    // The callback is still in its sleep here, so `finished` can be true right afterwards only if
    // the stop waited.
    bridge.stop();
    EXPECT_TRUE(finished);
}
