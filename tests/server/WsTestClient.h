#pragma once

#include <optional>
#include <string>

// A bare WebSocket and HTTP client over a loopback socket, so that tests can also misbehave: stop reading,
// send huge or broken frames, or vanish.
class WsTestClient
{
public:
    WsTestClient() = default;
    ~WsTestClient();
    WsTestClient(const WsTestClient&) = delete;
    WsTestClient& operator=(const WsTestClient&) = delete;

    // Connects and completes the handshake on "/ws"; false when the server refused.
    bool connect(int port, const std::string& userAgent = "WsTestClient",
                 const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==");
    void sendFrame(const std::string& payload, int opcode = 1, bool final = true);
    // Sends a frame header announcing `length` bytes and then the bytes, in pieces.
    void sendLargeFrame(size_t length, char fill);

    struct Frame
    {
        int opcode = -1;
        std::string payload;
    };
    // The next frame, or nothing when none arrives within `timeoutMs` or the server closed.
    std::optional<Frame> readFrame(int timeoutMs = 2000);
    // Whether a frame has begun to arrive, already buffered or on the socket within `timeoutMs`. A frame
    // that has begun is best read with a generous time-out, so that it is never cut in the middle.
    bool pending(int timeoutMs = 0);
    // Reads frames until one holds `needle`.
    std::optional<std::string> readUntil(const std::string& needle, int timeoutMs = 3000);
    // Whether the server has closed the connection (end of stream or a close frame) within `timeoutMs`.
    bool waitForClose(int timeoutMs = 3000);
    void close();
    int fd() const { return socketFd; }

private:
    bool readExactly(char* data, size_t length, int timeoutMs);
    int socketFd = -1;
    std::string buffered;
};

struct HttpAnswer
{
    int status = 0;
    std::string head, body;
};
// One GET request; status 0 when the server did not answer within `timeoutMs`.
HttpAnswer httpGet(int port, const std::string& path, int timeoutMs = 3000);
