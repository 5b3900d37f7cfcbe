/*
 * Keeps the owner and expiry of the effects hold in the shared state, where taking it again as its
 * owner renews the expiry.
 */
#include "capture/FxLock.h"

bool FxLock::heldByOther(int player, uint32_t nowMs) const noexcept
{
    const int owner = state.fxLockOwner.load(std::memory_order_acquire);
    const auto expiry = static_cast<uint32_t>(state.fxLockExpiryMs.load(std::memory_order_acquire));
    // Taken at 4294967280, the hold expires at 2984 after the wrap; the signed difference is still
    // 3000.
    return owner != -1 && owner != player && static_cast<int32_t>(expiry - nowMs) > 0;
}

bool FxLock::tryTake(int player, uint32_t nowMs) noexcept
{
    if (heldByOther(player, nowMs))
        return false;
    state.fxLockOwner.store(player, std::memory_order_release);
    state.fxLockExpiryMs.store(int64_t(uint32_t(nowMs + holdMs)), std::memory_order_release);
    return true;
}

bool FxLock::take(int player, uint32_t nowMs)
{
    const std::lock_guard hold(mutex);
    return tryTake(player, nowMs);
}
