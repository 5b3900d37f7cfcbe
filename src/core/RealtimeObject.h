#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace quelto
{
// Hands an object from non-real-time writers to the audio thread.
//
// Audio thread: `acquire` takes the current object for one block without waiting (one atomic exchange) and
// `release` puts it back; between the two the object is the audio thread's alone. Writers (any other thread,
// serialised by their own mutex): `publish` waits until the object is back, swaps in the new one and frees
// the old one on the writer's thread. The audio thread never locks, waits, allocates or frees.
template <typename T>
class RealtimeObject
{
public:
    explicit RealtimeObject(std::unique_ptr<T> initial = std::make_unique<T>()) : current(initial.release())
    {
    }
    RealtimeObject(const RealtimeObject&) = delete;
    RealtimeObject& operator=(const RealtimeObject&) = delete;
    ~RealtimeObject() { delete current.load(); }

    // Audio thread. Never null: only the audio thread leaves the slot empty, and only between these two
    // calls.
    T* acquire() noexcept { return current.exchange(nullptr, std::memory_order_acquire); }
    void release(T* object) noexcept { current.store(object, std::memory_order_release); }

    // Writers. Blocks (spinning) only while a block is using the current object.
    void publish(std::unique_ptr<T> replacement)
    {
        const std::lock_guard<std::mutex> hold(writerMutex);
        T* fresh = replacement.release();
        T* expected = current.load(std::memory_order_relaxed);
        while (expected == nullptr ||
               !current.compare_exchange_weak(expected, fresh, std::memory_order_acq_rel))
        {
            if (expected == nullptr)
                std::this_thread::yield();
            expected = current.load(std::memory_order_relaxed);
        }
        delete expected;
    }

    // Writers: a copy of the object as last published. Waits like `publish`.
    T copy() const
    {
        const std::lock_guard<std::mutex> hold(writerMutex);
        for (;;)
        {
            if (T* object = current.load(std::memory_order_acquire))
                return *object; // writers are excluded, and the audio thread only reads
            std::this_thread::yield();
        }
    }

    // The audio thread's view for one block, released at the end of the scope.
    class ScopedAccess
    {
    public:
        explicit ScopedAccess(RealtimeObject& owner) noexcept : exchange(owner), object(owner.acquire()) {}
        ~ScopedAccess() { exchange.release(object); }
        ScopedAccess(const ScopedAccess&) = delete;
        ScopedAccess& operator=(const ScopedAccess&) = delete;
        T& operator*() const noexcept { return *object; }
        T* operator->() const noexcept { return object; }

    private:
        RealtimeObject& exchange;
        T* object;
    };

private:
    std::atomic<T*> current;
    mutable std::mutex writerMutex;
};
} // namespace quelto
