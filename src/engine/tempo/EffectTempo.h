#pragma once

#include <atomic>

// The tempo that the beat-synchronised effects run at. Set by the user's tempo and by every tempo adopted
// from a host or from Link, so that no effect runs off the beat; read by the effects each block.
// Any thread, real-time safe.
class EffectTempo
{
public:
    static constexpr double fallbackBpm = 120.0;

    void set(double bpm) noexcept
    {
        unchanged.store(bpm, std::memory_order_relaxed);
        positive.store(bpm > 0.0 ? bpm : fallbackBpm, std::memory_order_relaxed);
    }

    // As set, for the units that take the tempo as it is (gate, delay, swap, stutter, go-to).
    double asSet() const noexcept { return unchanged.load(std::memory_order_relaxed); }
    // Never zero or negative, for the units that divide by it (reverse, loop performance effects).
    double positiveBpm() const noexcept { return positive.load(std::memory_order_relaxed); }

private:
    std::atomic<double> unchanged{fallbackBpm};
    std::atomic<double> positive{fallbackBpm};
};
