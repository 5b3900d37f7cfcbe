#pragma once

#include "core/QueltoAudioState.h"

#include <cstdint>
#include <mutex>

// The global three-second hold on the mega effects: the player who last touched them keeps them until
// three seconds after that player's last action. Pad presses, pad moves, the layer selection and the
// reverb algorithm command all take it here.
//
// Threads: any thread but the audio thread (pad presses arrive on several network threads at once); the
// check and the take are one step under `mutex`. The expiry is kept on the 32-bit millisecond counter and
// compared by signed difference, so the hold works across the counter's wrap.
class FxLock
{
public:
    static constexpr uint32_t holdMs = 3000;

    explicit FxLock(QueltoAudioState& state) : state(state) {}

    // With `mutex` held: false when another player holds an unexpired lock; otherwise takes or renews it
    // for `player` and returns true.
    bool tryTake(int player, uint32_t nowMs) noexcept;
    // The same as one step of its own, for a caller that changes nothing else under the mutex.
    bool take(int player, uint32_t nowMs);
    // True while `player` may not act because someone else holds the lock. With `mutex` held.
    bool heldByOther(int player, uint32_t nowMs) const noexcept;

    // Guards the lock and whatever the caller changes with it (the pad owners).
    std::mutex mutex;

private:
    QueltoAudioState& state;
};
