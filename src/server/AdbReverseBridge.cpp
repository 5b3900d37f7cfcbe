#include "server/AdbReverseBridge.h"

#include "core/QueltoLogger.h"
#include "platform/Folders.h"
#include "platform/Spawn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quelto::net
{
namespace
{
constexpr int firstPollDelayMs = 100;
constexpr int pollIntervalMs = 5000;
constexpr int noAdbRecheckMs = 10000;
constexpr int socketTimeoutMs = 300;
constexpr size_t maxAnswerBytes = 16384;
constexpr int listTimeoutMs = 4000;
constexpr int reverseTimeoutMs = 3000;
// A program run gives up as soon as the thread is asked to exit, so a stop waits for one socket time-out at
// most, well within this. A thread that takes longer is waited for still, with a line each time this
// passes: one ended by force could leave a lock it holds, such as the log's, taken for good.
constexpr int stopWaitMs = 3000;
constexpr const char* deviceListRequest = "000chost:devices";

struct Socket
{
    explicit Socket(int fd_) : fd(fd_) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

void setTimeouts(int fd)
{
    timeval timeout{0, socketTimeoutMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool sendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();)
    {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 1)
            return false;
        sent += (size_t)n;
    }
    return true;
}

std::string receiveAll(int fd)
{
    std::string answer;
    char chunk[1024];
    while (answer.size() < maxAnswerBytes)
    {
        const auto n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        answer.append(chunk, (size_t)n);
    }
    return answer;
}

bool isHexDigit(char c)
{
    return std::isxdigit((unsigned char)c) != 0;
}
} // namespace

juce::String findAdbExecutable()
{
    const auto home = quelto::platform::homeFolder();
    juce::Array<juce::File> candidates{juce::File("/opt/homebrew/bin/adb"), juce::File("/usr/local/bin/adb"),
                                       juce::File("/usr/bin/adb")};
    if (home != juce::File())
    {
        candidates.add(home.getChildFile("Library/Android/sdk/platform-tools/adb"));
        candidates.add(home.getChildFile("Android/Sdk/platform-tools/adb"));
    }
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    return {};
}

bool parseAdbSocketResponse(const std::string& response, std::string& payload)
{
    payload.clear();
    if (response.size() < 8 || response.compare(0, 4, "OKAY") != 0 ||
        !std::all_of(response.begin() + 4, response.begin() + 8, isHexDigit))
        return false;
    const auto length = (size_t)std::stoul(response.substr(4, 4), nullptr, 16);
    if (response.size() < 8 + length)
        return false;
    payload = response.substr(8, length);
    return true;
}

AdbDeviceSnapshot parseAdbDevicesOutput(const std::string& text)
{
    AdbDeviceSnapshot snapshot;
    for (auto line : juce::StringArray::fromLines(juce::String(text)))
    {
        line = line.trimCharactersAtEnd("\r\n");
        if (line.isEmpty() || line.startsWith("List of devices") || line.startsWith("*"))
            continue;
        const auto words = juce::StringArray::fromTokens(line, " \t", "");
        juce::StringArray present;
        for (const auto& word : words)
            if (word.isNotEmpty())
                present.add(word);
        if (present.size() < 2)
            continue;
        if (present[1] == "device")
            snapshot.serials.push_back(present[0].toStdString());
        else if (present[1] == "unauthorized")
            ++snapshot.unauthorizedCount;
    }
    return snapshot;
}

bool queryAdbDaemonDevices(std::string& payload, int daemonPort)
{
    const Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (socket.fd < 0)
        return false;
    setTimeouts(socket.fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)daemonPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    if (!sendAll(socket.fd, deviceListRequest))
        return false;
    return parseAdbSocketResponse(receiveAll(socket.fd), payload);
}

AdbReverseBridge::AdbReverseBridge(std::function<juce::String()> findAdb_, int daemonPort_)
    : juce::Thread("Quelto-AdbBridge"),
      findAdb(findAdb_ ? std::move(findAdb_) : findAdbExecutable),
      daemonPort(daemonPort_)
{
}

AdbReverseBridge::~AdbReverseBridge()
{
    stop();
    onStatusChanged = nullptr;
}

void AdbReverseBridge::stopThreadAndForget()
{
    signalThreadShouldExit();
    notify();
    while (!waitForThreadToExit(stopWaitMs))
        QueltoLogger::log("AdbBridge", "Still waiting for the bridge's thread to end");
    tunnelActive = false;
    unauthorized = false;
    reversedSerials.clear();
    reversedPort = 0;
}

void AdbReverseBridge::start(int newPort, std::function<void()> callback)
{
    stopThreadAndForget();
    if (newPort <= 0)
        return;
    port = newPort;
    onStatusChanged = std::move(callback);
    startThread(juce::Thread::Priority::low);
}

void AdbReverseBridge::stop()
{
    stopThreadAndForget();
}

void AdbReverseBridge::triggerPoll()
{
    pollRequested = true;
    notify();
}

std::string AdbReverseBridge::getUsbAddress() const
{
    const int current = port.load();
    return tunnelActive.load() && current > 0 ? "127.0.0.1:" + std::to_string(current) : std::string();
}

void AdbReverseBridge::run()
{
    wait(firstPollDelayMs);
    while (!threadShouldExit())
    {
        const bool requested = pollRequested.exchange(false);
        if (requested)
            reversedSerials.clear();
        const auto adbPath = findAdb();
        if (adbPath.isNotEmpty())
            pollOnce(adbPath.toStdString(), requested);
        else
            setFlags(false, false);
        wait(adbPath.isNotEmpty() ? pollIntervalMs : noAdbRecheckMs);
    }
}

void AdbReverseBridge::setFlags(bool active, bool unauthorizedNow)
{
    const bool activeChanged = tunnelActive.exchange(active) != active;
    const bool unauthorizedChanged = unauthorized.exchange(unauthorizedNow) != unauthorizedNow;
    if ((activeChanged || unauthorizedChanged) && onStatusChanged)
        onStatusChanged();
}

bool AdbReverseBridge::runCommand(const juce::StringArray& arguments, std::string& output, int timeoutMs)
{
    output.clear();
    if (arguments.isEmpty())
        return false;
    const auto result = quelto::platform::runProgram(arguments, std::chrono::milliseconds(timeoutMs),
                                                     [this] { return threadShouldExit(); });
    if (!result.has_value())
        return false;
    output = result->output.toString().toStdString();
    return !result->timedOut && result->exitCode == 0;
}

void AdbReverseBridge::pollOnce(const std::string& adbPath, bool allowCommandLineListing)
{
    std::string deviceList;
    if (!queryAdbDaemonDevices(deviceList, daemonPort) &&
        !(allowCommandLineListing && runCommand({adbPath, "devices"}, deviceList, listTimeoutMs)))
    {
        reversedSerials.clear();
        setFlags(false, false);
        return;
    }
    const auto snapshot = parseAdbDevicesOutput(deviceList);
    const int current = port.load();
    if (current != reversedPort)
        reversedSerials.clear();
    reversedPort = current;

    std::set<std::string> reversed;
    const auto tunnel = "tcp:" + juce::String(current);
    for (const auto& serial : snapshot.serials)
    {
        if (threadShouldExit())
            return;
        std::string ignored;
        if (reversedSerials.contains(serial))
            reversed.insert(serial);
        else if (runCommand({adbPath, "-s", serial, "reverse", tunnel, tunnel}, ignored, reverseTimeoutMs))
        {
            reversed.insert(serial);
            QueltoLogger::log("AdbBridge", "Reverse tunnel active for USB device " + juce::String(serial) +
                                               " -> 127.0.0.1:" + juce::String(current));
        }
    }
    reversedSerials = std::move(reversed);
    setFlags(!reversedSerials.empty(), reversedSerials.empty() && snapshot.unauthorizedCount > 0);
}
} // namespace quelto::net
