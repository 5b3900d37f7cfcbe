#include "server/ClientConnection.h"

#include "core/QueltoLogger.h"
#include "platform/ThreadPriority.h"

#include <civetweb.h>
#include <juce_core/juce_core.h>

namespace
{
int writeTextFrame(mg_connection* connection, const char* data, size_t length)
{
    return mg_websocket_write(connection, MG_WEBSOCKET_OPCODE_TEXT, data, length);
}

// The frame write reports the payload bytes it wrote, or the header's two bytes for an empty payload.
bool wroteWhole(int result, size_t payload)
{
    return result > 0 && (size_t)result >= std::max<size_t>(payload, 2);
}
} // namespace

ClientConnection::ClientConnection(mg_connection* connection_, int clientId_, FrameWriter writer_)
    : connection(connection_),
      clientId(clientId_),
      listedMs(juce::Time::getMillisecondCounter()),
      lastWriteMs(listedMs),
      writer(writer_ != nullptr ? writer_ : writeTextFrame)
{
}

void ClientConnection::requestWrite()
{
    {
        const std::lock_guard lock(wakeMutex);
        writeRequested = true;
    }
    wakeCondition.notify_one();
}

void ClientConnection::writeUntilClosed()
{
    for (;;)
    {
        {
            std::unique_lock lock(wakeMutex);
            wakeCondition.wait(lock, [this] { return writeRequested || !isOpen(); });
            writeRequested = false;
        }
        if (!isOpen())
            return;
        int written = 0;
        if (drainAndWrite(written) == DrainResult::failed)
            writeFailed = true;
    }
}

void ClientConnection::enqueue(std::string text, bool droppable)
{
    const std::lock_guard lock(queueMutex);
    if (droppable)
    {
        const auto queuedDroppable =
            (size_t)std::count_if(queue.begin(), queue.end(), [](const auto& entry) { return entry.second; });
        if (queuedDroppable >= maxDroppable)
            return;
    }
    if (queue.empty())
        queuedSinceMs = juce::Time::getMillisecondCounter();
    queue.emplace_back(std::move(text), droppable);
    trimAfterAppend();
}

// Called under queueMutex. Droppable texts go first; then the oldest texts, which may be state messages.
void ClientConnection::trimAfterAppend()
{
    if (queue.size() <= maxQueued)
        return;
    for (auto entry = queue.begin(); entry != queue.end() && queue.size() > trimmedSize;)
        entry = entry->second ? queue.erase(entry) : std::next(entry);
    while (queue.size() > maxQueued)
    {
        queue.pop_front();
        lostStateMessages = true;
    }
}

void ClientConnection::setFirstState(std::string text)
{
    const std::lock_guard lock(queueMutex);
    if (queue.empty())
        queuedSinceMs = juce::Time::getMillisecondCounter();
    queue.emplace_front(std::move(text), false);
    firstStateQueued = true;
    trimAfterAppend();
}

void ClientConnection::replaceQueueWith(std::string text)
{
    const std::lock_guard lock(queueMutex);
    queue.clear();
    queue.emplace_back(std::move(text), false);
    firstStateQueued = true;
}

bool ClientConnection::takeFront(std::string& text)
{
    const std::lock_guard lock(queueMutex);
    if (queue.empty() || !firstStateQueued)
        return false;
    text = std::move(queue.front().first);
    queue.pop_front();
    return true;
}

ClientConnection::DrainResult ClientConnection::drainAndWrite(int& written)
{
    written = 0;
    std::string text;
    while (isOpen() && takeFront(text))
    {
        const std::lock_guard writing(writeMutex);
        if (!isOpen())
            break;
        const int result = writer(connection, text.data(), text.size());
        if (!wroteWhole(result, text.size()))
        {
            QueltoLogger::log("WebSocket", "mg_websocket_write failed (result=" + juce::String(result) +
                                               "), disconnecting client #" + juce::String(clientId));
            const std::lock_guard lock(queueMutex);
            queue.clear();
            return DrainResult::failed;
        }
        lastWriteMs = juce::Time::getMillisecondCounter();
        ++written;
    }
    return DrainResult::drained;
}

bool ClientConnection::hasPending() const
{
    const std::lock_guard lock(queueMutex);
    return !queue.empty();
}

bool ClientConnection::isStalled(uint32_t nowMs, uint32_t limitMs) const
{
    const std::lock_guard lock(queueMutex);
    const uint32_t sinceWrite = nowMs - lastWriteMs.load();
    const uint32_t sinceQueued = nowMs - queuedSinceMs;
    return !queue.empty() && std::min(sinceWrite, sinceQueued) > limitMs;
}

size_t ClientConnection::queuedCount() const
{
    const std::lock_guard lock(queueMutex);
    return queue.size();
}

void ClientConnection::close()
{
    // Closed first, then the lock: the draining thread lets go of the lock between texts and may take it
    // straight back, so a close that queued for the lock could wait for the whole queue. Now it waits for
    // the write in progress only, and the drain stops at its next check.
    stopWriting();
    const std::lock_guard writing(writeMutex);
}

void ClientConnection::stopWriting()
{
    state.store(0, std::memory_order_release);
    {
        const std::lock_guard lock(wakeMutex); // so that the writer cannot miss the wake between its check
    }                                          // and its wait
    wakeCondition.notify_one();
}

bool ClientWriters::start(std::shared_ptr<ClientConnection> client)
{
    return threads.launch([client = std::move(client)] {
        quelto::platform::setCurrentThreadToUtilityPriority();
        client->writeUntilClosed();
    });
}
