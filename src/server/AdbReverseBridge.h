#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace quelto::net
{
// The devices an Android debug bridge server lists: those ready for a tunnel, and how many await the user's
// permission on the device.
struct AdbDeviceSnapshot
{
    std::vector<std::string> serials;
    int unauthorizedCount = 0;
};

// Keeps a reverse tunnel from every USB-attached Android device's port to the same port of this host, so that
// the device's browser reaches the instrument at its own loopback address. Talks to the host's debug bridge
// server over its local port and runs the `adb` program only to set up tunnels.
//
// Threads: start and stop on the message thread; triggerPoll, getUsbAddress and isUnauthorized on any
// thread. The status callback runs on the bridge's own thread.
class AdbReverseBridge : private juce::Thread
{
public:
    static constexpr int defaultDaemonPort = 5037;

    // `findAdb` locates the program (the standard places by default); `daemonPort` is the bridge server's.
    explicit AdbReverseBridge(std::function<juce::String()> findAdb = {}, int daemonPort = defaultDaemonPort);
    ~AdbReverseBridge() override;

    void start(int port, std::function<void()> onStatusChanged);
    void stop();
    void triggerPoll();

    // "127.0.0.1:PORT" while a tunnel is up, else empty.
    std::string getUsbAddress() const;
    bool isUnauthorized() const { return unauthorized.load(); }
    bool isTunnelActive() const { return tunnelActive.load(); }

    // One poll: list the devices and set up the tunnels that are missing. On the bridge thread, or in tests.
    void pollOnce(const std::string& adbPath, bool allowCommandLineListing);

private:
    void run() override;
    void stopThreadAndForget();
    void setFlags(bool active, bool unauthorizedNow);
    bool runCommand(const juce::StringArray& arguments, std::string& output, int timeoutMs);

    const std::function<juce::String()> findAdb;
    const int daemonPort;
    std::atomic<int> port{0};
    std::atomic<bool> tunnelActive{false};
    std::atomic<bool> unauthorized{false};
    std::atomic<bool> pollRequested{false};
    std::function<void()> onStatusChanged;
    std::set<std::string> reversedSerials; // bridge thread, or while it is stopped
    int reversedPort = 0;
};

// The `adb` program at the places a host keeps it, or empty.
juce::String findAdbExecutable();
// Asks the bridge server on this host's loopback port for its device list; true with the list's text.
bool queryAdbDaemonDevices(std::string& payload, int daemonPort = AdbReverseBridge::defaultDaemonPort);
// Splits a bridge server's answer "OKAY" + four hex digits of length + payload.
bool parseAdbSocketResponse(const std::string& response, std::string& payload);
// Reads the device list of the bridge server or of "adb devices".
AdbDeviceSnapshot parseAdbDevicesOutput(const std::string& text);
} // namespace quelto::net
