#include "core/MessageThread.h"

#include <juce_events/juce_events.h>

namespace quelto
{
void postToMessageThread(std::weak_ptr<void> token, std::function<void()> call)
{
    juce::MessageManager::callAsync([token = std::move(token), call = std::move(call)] {
        if (const auto owner = token.lock())
            call();
    });
}
} // namespace quelto
