/*
 * Speaks just enough WebSocket and HTTP over blocking loopback sockets to test a server from
 * outside. After the handshake, received bytes gather in one buffer that every frame read draws
 * from first, so bytes beyond the current read are kept for the next. Waiting is done with poll
 * against a deadline, so a silent server ends a read instead of hanging the test. The HTTP helper
 * uses a socket of its own and shares only the connecting, sending and polling helpers.
 */
#include "WsTestClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
// Returns a connected descriptor that the caller must close, or -1. If the socket could not be
// created, connecting fails too and leads to the same -1.
int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t length)
{
    // A send may accept only part of the data, so the loop advances by what was taken.
    // MSG_NOSIGNAL makes a closed peer show up as a failed send; otherwise SIGPIPE could end the
    // whole test program.
    while (length > 0)
    {
        const auto n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= (size_t)n;
    }
    return true;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd descriptor{fd, POLLIN, 0};
    // Poll also reports a hang-up or an error, so true can mean that the next recv returns no
    // data.
    return ::poll(&descriptor, 1, timeoutMs) > 0;
}

// Builds a client frame header, with the mask bit set as the protocol demands of clients. A final
// text frame of 300 bytes gives 0x81, 0xFE, 0x01, 0x2C and four mask bytes: 0xFE is the mask bit
// plus 126, which announces a two-byte length, and 0x012C is 300.
std::string frameHeader(size_t length, int opcode, bool final)
{
    std::string header;
    header += (char)((final ? 0x80 : 0) | (opcode & 0x0f));
    if (length < 126)
        header += (char)(0x80 | length);
    else if (length <= 0xffff)
    {
        header += (char)(0x80 | 126);
        header += (char)(length >> 8);
        header += (char)(length & 0xff);
    }
    else
    {
        // Marker 127 announces an eight-byte length, sent with the highest byte first.
        header += (char)(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            header += (char)((length >> shift) & 0xff);
    }
    header.append(4, '\0'); // a zero mask leaves the payload as it is
    return header;
}
} // namespace

WsTestClient::~WsTestClient()
{
    close();
}

void WsTestClient::close()
{
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
}

bool WsTestClient::connect(int port, const std::string& userAgent, const std::string& key)
{
    socketFd = connectLoopback(port);
    if (socketFd < 0)
        return false;
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: " +
        key + "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: " + userAgent + "\r\n\r\n";
    if (!sendAll(socketFd, request.data(), request.size()))
        return false;
    std::string head;
    char c;
    // Reads byte by byte to stop exactly at the blank line. A first frame that arrived together
    // with the answer stays in the buffer for readFrame.
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        if (!readExactly(&c, 1, 10000)) // generous: a loaded machine may take seconds to hand over a worker
            return false;
        head += c;
    }
    return head.starts_with("HTTP/1.1 101");
}

void WsTestClient::sendFrame(const std::string& payload, int opcode, bool final)
{
    const auto frame = frameHeader(payload.size(), opcode, final) + payload;
    sendAll(socketFd, frame.data(), frame.size());
}

void WsTestClient::sendLargeFrame(size_t length, char fill)
{
    const auto header = frameHeader(length, 1, true);
    sendAll(socketFd, header.data(), header.size());
    const std::vector<char> piece(65536, fill);
    // The header has already promised the full length, so the pieces must add up to it: 100000
    // bytes go out as 65536 and then 34464. If the server hangs up midway, the rest is dropped
    // quietly.
    for (size_t sent = 0; sent < length;)
    {
        const size_t n = std::min(piece.size(), length - sent);
        if (!sendAll(socketFd, piece.data(), n))
            return;
        sent += n;
    }
}

bool WsTestClient::readExactly(char* data, size_t length, int timeoutMs)
{
    // One deadline covers the whole length, however many receives it takes. On failure, bytes
    // already copied out are gone from the buffer, so a time-out in the middle of a frame would
    // leave the next read out of step.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (length > 0)
    {
        if (!buffered.empty())
        {
            const size_t n = std::min(length, buffered.size());
            std::memcpy(data, buffered.data(), n);
            buffered.erase(0, n);
            data += n;
            length -= n;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(socketFd, (int)left.count()))
            return false;
        char chunk[65536];
        const auto n = ::recv(socketFd, chunk, sizeof(chunk), 0);
        // Zero is the end of the stream and a negative value an error; callers see both as a
        // failed read, just like a time-out.
        if (n <= 0)
            return false;
        buffered.append(chunk, (size_t)n);
    }
    return true;
}

bool WsTestClient::pending(int timeoutMs)
{
    // Consumes nothing. A closed connection also counts as pending, because poll reports it as
    // readable.
    return !buffered.empty() || (socketFd >= 0 && waitReadable(socketFd, timeoutMs));
}

std::optional<WsTestClient::Frame> WsTestClient::readFrame(int timeoutMs)
{
    // Only the wait for a frame to begin is the caller's: the server writes frames whole, so once one has
    // begun the rest is read with a generous limit, and a loaded machine cannot cut it short and lose it.
    constexpr int completionMs = 10000;
    unsigned char header[2];
    if (socketFd < 0 || !readExactly(reinterpret_cast<char*>(header), 1, timeoutMs) ||
        !readExactly(reinterpret_cast<char*>(header) + 1, 1, completionMs))
        return std::nullopt;
    // Drops the mask bit, since server frames come unmasked and no mask key follows. Values up to
    // 125 are the length itself; 126 and 127 say that two or eight length bytes follow.
    uint64_t length = header[1] & 0x7f;
    if (length >= 126)
    {
        unsigned char extended[8];
        const size_t bytes = length == 126 ? 2 : 8;
        if (!readExactly(reinterpret_cast<char*>(extended), bytes, completionMs))
            return std::nullopt;
        length = 0;
        // Highest byte first: 0x01 and 0x2C give 1 * 256 + 44 = 300.
        for (size_t i = 0; i < bytes; ++i)
            length = (length << 8) | extended[i];
    }
    Frame frame;
    frame.opcode = header[0] & 0x0f;
    frame.payload.resize((size_t)length);
    if (length > 0 && !readExactly(frame.payload.data(), (size_t)length, completionMs))
        return std::nullopt;
    return frame;
}

std::optional<std::string> WsTestClient::readUntil(const std::string& needle, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is cut to whole milliseconds and may come out as 0, so at least 1 is
        // passed on. Frames without the needle are discarded and cannot be read again.
        const auto frame = readFrame((int)std::max<long long>(1, left.count()));
        if (!frame.has_value())
            return std::nullopt;
        if (frame->payload.find(needle) != std::string::npos)
            return frame->payload;
    }
    return std::nullopt;
}

bool WsTestClient::waitForClose(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Silence until the deadline means the connection is still open. A readable socket that
        // then yields no frame is taken as closed, while ordinary frames are read and skipped.
        if (!waitReadable(socketFd, (int)std::max<long long>(1, left.count())))
            return false;
        const auto frame = readFrame(200);
        if (!frame.has_value() || frame->opcode == 8)
            return true;
    }
    return false;
}

HttpAnswer httpGet(int port, const std::string& path, int timeoutMs)
{
    HttpAnswer answer;
    const int fd = connectLoopback(port);
    if (fd < 0)
        return answer;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    sendAll(fd, request.data(), request.size());
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(fd, (int)left.count()))
            break;
        char chunk[65536];
        const auto n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        all.append(chunk, (size_t)n);
        // Stop at a complete answer, so that a server keeping the connection open does not stall the test.
        const auto end = all.find("\r\n\r\n");
        if (end != std::string::npos)
        {
            // The length counts only when it stands in the head, not in the body. The number
            // begins 16 characters on, after "Content-Length: ", and the body 4 after the head's
            // end: with the head ending at 80 and a length of 5, the answer is complete at 89
            // bytes. Without that header, reading goes on until the server closes or time runs
            // out.
            const auto lengthAt = all.find("Content-Length: ");
            if (lengthAt != std::string::npos && lengthAt < end &&
                all.size() >= end + 4 + std::stoul(all.substr(lengthAt + 16)))
                break;
        }
    }
    ::close(fd);
    const auto end = all.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters long with the status at position 9; anything shorter, or
    // without a complete head, leaves status 0.
    if (all.size() < 12 || end == std::string::npos)
        return answer;
    answer.status = std::stoi(all.substr(9, 3));
    answer.head = all.substr(0, end);
    answer.body = all.substr(end + 4);
    return answer;
}
