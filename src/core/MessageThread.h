#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace quelto
{
// Calls posted to the message thread must do nothing once the object that posted them is gone. An owner
// holds a Liveness and hands out its token; a posted call runs only if the token's owner still lives.
// The owner is destroyed on the message thread, so a call that found it alive keeps it alive while it runs.
class Liveness
{
public:
    Liveness() : alive(std::make_shared<char>(0)) {}
    Liveness(const Liveness&) = delete;
    Liveness& operator=(const Liveness&) = delete;

    // Any thread: tokens are handed out while another thread may be invalidating.
    std::weak_ptr<void> token() const
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return alive;
    }
    // Makes every call posted so far do nothing, for an owner that is about to be torn down.
    void invalidate()
    {
        auto fresh = std::make_shared<char>(0);
        const std::lock_guard<std::mutex> hold(mutex);
        alive.swap(fresh); // the old owner is let go outside the lock, as `fresh` leaves scope
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<char> alive;
};

// Any thread (not the audio thread: posting allocates). Runs `call` on the message thread if `token` is
// still alive then. Calls posted from one thread run in the order they were posted.
void postToMessageThread(std::weak_ptr<void> token, std::function<void()> call);
} // namespace quelto
