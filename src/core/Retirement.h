#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quelto
{
// Counts the audio thread's blocks so that other threads can tell when it has let go of an object.
// Audio thread: beginBlock / endBlock around every block (real-time safe). Other threads: read only.
class BlockClock
{
public:
    void beginBlock() noexcept { started.fetch_add(1, std::memory_order_acq_rel); }
    void endBlock() noexcept { ended.fetch_add(1, std::memory_order_release); }
    // The blocks begun so far, read so that every block that begins after it sees what the caller stored
    // before it. Both sides change `started` with read-modify-writes, which follow one order: either the
    // block's count comes first and the caller sees the block, or the caller's comes first and the block
    // sees the caller's stores. A plain load would allow neither to see the other.
    uint64_t blocksStartedBeforeNow() noexcept { return started.fetch_add(0, std::memory_order_acq_rel); }
    uint64_t blocksEnded() const noexcept { return ended.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> ended{0};
};

// Objects that the audio thread may still be reading, kept until that is impossible and then freed.
//
// The one way an object reaches the audio thread and leaves it again: a caller stores the new object's
// pointer in the atomic the audio thread reads (any atomic store), then retires the old one here. The
// audio thread reads that pointer only between the clock's beginBlock and endBlock. The old object is
// freed by `collect` once every block that had begun by the retirement has ended, which is at once when no
// block is running; a block that begins after it finds the new pointer. Any non-audio thread.
class RetirementQueue
{
public:
    explicit RetirementQueue(BlockClock& clock) : blocks(clock) {}
    ~RetirementQueue() { collect(true); }

    template <typename T>
    void retire(std::unique_ptr<T> object)
    {
        retire(std::shared_ptr<void>(std::move(object)));
    }

    void retire(std::shared_ptr<void> object)
    {
        if (object == nullptr)
            return;
        const std::lock_guard<std::mutex> hold(mutex);
        pending.push_back({std::move(object), blocks.blocksStartedBeforeNow()});
    }

    // Frees what no block can hold any more; with `everything`, frees all (when no blocks can run).
    void collect(bool everything = false)
    {
        std::vector<Entry> freeing;
        {
            const std::lock_guard<std::mutex> hold(mutex);
            const auto ended = blocks.blocksEnded();
            std::erase_if(pending, [&](Entry& entry) {
                if (!everything && ended < entry.startedAtRetirement)
                    return false;
                freeing.push_back(std::move(entry));
                return true;
            });
        }
        // `freeing` goes out of scope here, outside the lock.
    }

    size_t size() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return pending.size();
    }

private:
    struct Entry
    {
        std::shared_ptr<void> object;
        uint64_t startedAtRetirement = 0;
    };

    BlockClock& blocks;
    mutable std::mutex mutex;
    std::vector<Entry> pending;
};
} // namespace quelto
