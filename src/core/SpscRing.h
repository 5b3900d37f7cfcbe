#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quelto
{
// A fixed ring from one producer thread to one consumer thread, wait-free on both sides. Counts run up
// without wrapping into the slot range; a push onto a full ring is dropped and reported.
template <typename T, int Capacity>
class SpscRing
{
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0,
                  "the counts wrap: keep the capacity a power of two");

public:
    bool push(const T& item) noexcept
    {
        const auto write = written.load(std::memory_order_relaxed);
        if (write - read.load(std::memory_order_acquire) >= uint32_t(Capacity))
            return false;
        slots[write % Capacity] = item;
        written.store(write + 1, std::memory_order_release);
        return true;
    }

    bool pop(T& item) noexcept
    {
        const auto next = read.load(std::memory_order_relaxed);
        if (next == written.load(std::memory_order_acquire))
            return false;
        item = slots[next % Capacity];
        read.store(next + 1, std::memory_order_release);
        return true;
    }

    bool empty() const noexcept
    {
        return read.load(std::memory_order_acquire) == written.load(std::memory_order_acquire);
    }

private:
    std::array<T, Capacity> slots{};
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> read{0};
};
} // namespace quelto
