#pragma once

#include "core/WorkerGroup.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct mg_connection;

// One browser client whose WebSocket is ready, with its bounded queue of outgoing JSON texts.
//
// Threads: enqueue from any thread. Queued texts are written by the client's own writer thread, woken by
// requestWrite (the broadcast thread); without one (tests), drainAndWrite is called by one thread. close()
// may come from any thread and waits for a write in progress, so nothing is written once it returns: the
// embedded server reuses a closed connection's record for the next client. stopWriting() closes without
// waiting.
class ClientConnection
{
public:
    static constexpr size_t maxQueued = 128;
    static constexpr size_t maxDroppable = 4;
    static constexpr size_t trimmedSize = 64; // droppable entries are erased until this few remain

    // Writes one text frame; returns the bytes written, 0 or less on failure. Handed in so that tests can
    // stand in for the socket.
    using FrameWriter = int (*)(mg_connection*, const char* data, size_t length);

    ClientConnection(mg_connection* connection, int clientId, FrameWriter writer = nullptr);

    // Writes what is queued each time it is asked to, until the client is closed. On the client's own
    // writer thread (ClientWriters).
    void writeUntilClosed();
    // Wakes the writer to write what is queued. Any thread; never waits for a write.
    void requestWrite();
    // Whether a write of the writer failed since the last call: the client must be disconnected.
    bool takeWriteFailure() { return writeFailed.exchange(false); }

    // Queues `text`, dropping droppable texts first and then the oldest when the queue is full. Until
    // setFirstState, nothing queued is written, so that the client's first message is its full state.
    void enqueue(std::string text, bool droppable);
    // Puts the client's first full state in front of everything queued meanwhile, and releases the queue.
    void setFirstState(std::string text);
    // Replaces everything queued by one full state, after state messages were lost to an overflow.
    void replaceQueueWith(std::string text);

    enum class DrainResult
    {
        drained, // the queue is empty, or the client is closed
        failed,  // a write failed or was short: the client must be disconnected
    };
    // Writes queued texts until the queue is empty, the client is closed or a write fails.
    DrainResult drainAndWrite(int& written);

    bool hasPending() const;
    // Whether texts have waited for more than `limitMs` while nothing could be written. An idle client
    // that just got a text is not stalled, however long ago its last write was.
    bool isStalled(uint32_t nowMs, uint32_t limitMs) const;
    // Whether state messages were dropped since the last call; the broadcast thread resends the state.
    bool takeLostStateMessages() { return lostStateMessages.exchange(false); }
    size_t queuedCount() const;

    // Marks the client closed, after any write in progress has ended.
    void close();
    // Marks the client closed and lets its writer go, without waiting for a write in progress.
    void stopWriting();
    bool isOpen() const { return state.load(std::memory_order_acquire) == 1; }

    mg_connection* const connection;
    const int clientId;
    const uint32_t listedMs; // millisecond counter when the client became ready
    std::atomic<uint32_t> lastWriteMs;

private:
    bool takeFront(std::string& text);
    void trimAfterAppend();

    mutable std::mutex queueMutex;
    std::deque<std::pair<std::string, bool>> queue;
    bool firstStateQueued = false;
    uint32_t queuedSinceMs = 0; // when the queue last went from empty to holding texts
    std::atomic<bool> lostStateMessages{false};

    std::mutex writeMutex;     // held while a frame is written, and by close
    std::atomic<int> state{1}; // 1 open, 0 closed
    FrameWriter writer;

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool writeRequested = false; // guarded by wakeMutex
    std::atomic<bool> writeFailed{false};
};

// The writer threads of one server's clients. Each holds its client until the client is closed, so that a
// socket that takes nothing holds up no one else: not the broadcast thread, nor whoever lets go of the
// client last.
//
// Threads: start on the worker that readies a client; joinAll once every client is closed (the server's
// stop), from one thread.
class ClientWriters
{
public:
    // Starts the client's writer; returns false, and the client has none, when no thread can be had.
    bool start(std::shared_ptr<ClientConnection> client);
    void joinAll() { threads.waitForAll(); }

private:
    quelto::WorkerGroup threads; // each writer is joined once its client is closed
};
