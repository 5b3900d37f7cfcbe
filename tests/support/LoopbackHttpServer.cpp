/*
 * Answers HTTP requests on a loopback port from a table of prepared responses. The constructor
 * starts one thread that accepts a connection, answers it and closes it before taking the next, so
 * a slow client holds up those behind it. The table is shared between that thread and the callers
 * of serve(), and the mutex guards it.
 */
#include "support/LoopbackHttpServer.h"

namespace quelto::test
{
namespace
{
// The socket may take less than it is given at a time: bodies of several megabytes go out in pieces.
void sendAll(juce::StreamingSocket& client, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    for (size_t sent = 0; sent < size;)
    {
        if (client.waitUntilReady(false, 5000) != 1)
            return;
        const int wrote = client.write(bytes + sent, int(std::min<size_t>(size - sent, 1 << 20)));
        if (wrote <= 0)
            return;
        sent += size_t(wrote);
    }
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    // Port 0 lets the system pick a free port, which url() then needs. The thread starts last
    // because it uses the listener at once.
    listener.createListener(0, "127.0.0.1");
    port = listener.getBoundPort();
    thread = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The flag is set before the close so that run() leaves its loop once its wait returns; the
    // join keeps the members alive until then.
    stopping = true;
    listener.close();
    thread.join();
}

void LoopbackHttpServer::serve(const juce::String& path, Answer response)
{
    const std::lock_guard<std::mutex> hold(mutex);
    answers[path] = std::move(response);
}

juce::String LoopbackHttpServer::url(const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String(port) + path;
}

void LoopbackHttpServer::run()
{
    while (!stopping)
    {
        std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
        if (client == nullptr)
            continue;
        answer(*client);
    }
}

void LoopbackHttpServer::answer(juce::StreamingSocket& client)
{
    juce::String request;
    char buffer[1024];
    while (!request.contains("\r\n\r\n") && client.waitUntilReady(true, 2000) == 1)
    {
        const int read = client.read(buffer, sizeof(buffer), false);
        if (read <= 0)
            break;
        request += juce::String::fromUTF8(buffer, read);
    }
    // "GET /a.wav HTTP/1.0" gives "/a.wav"; a query string would stay part of the key.
    const auto path =
        request.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false);
    Answer response;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        const auto found = answers.find(path);
        // Copied under the lock, so serve() can replace the entry while a long body is still going
        // out.
        response = found != answers.end() ? found->second : Answer{404, {}, false, {}};
    }
    juce::String head = "HTTP/1.0 " + juce::String(response.status) +
                        " Test\r\nContent-Length: " + juce::String(response.body.getSize()) + "\r\n";
    if (response.location.isNotEmpty())
        head << "Location: " << response.location << "\r\n";
    head << "Connection: close\r\n\r\n";
    sendAll(client, head.toRawUTF8(), head.getNumBytesAsUTF8());
    // The header has already announced the full size: a 1000-byte body cut half-way sends 500
    // bytes and closes, which the client can tell from the length.
    const auto bytes = response.cutHalfway ? response.body.getSize() / 2 : response.body.getSize();
    sendAll(client, response.body.getData(), bytes);
    client.close();
}
} // namespace quelto::test
