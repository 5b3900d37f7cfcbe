/*
 * Defers work to the message thread and drops it there if its token has expired; an exception from
 * the work ends in the log.
 */
#include "core/MessageThread.h"

#include "core/QueltoLogger.h"

#include <juce_events/juce_events.h>

namespace quelto
{
void postToMessageThread(std::weak_ptr<void> token, std::function<void()> call)
{
    juce::MessageManager::callAsync([token = std::move(token), call = std::move(call)] {
        // Checked on delivery, not when posting. Invalidating the token later, while `call` runs,
        // no longer stops it.
        const auto owner = token.lock();
        if (owner == nullptr)
            return;
        // An exception must not reach the host's event loop, which would end the host.
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            QueltoLogger::log("MessageThread",
                              juce::String("Exception in work posted to the message thread: ") + e.what());
        }
        catch (...)
        {
            QueltoLogger::log("MessageThread", "Unknown exception in work posted to the message thread");
        }
    });
}
} // namespace quelto
