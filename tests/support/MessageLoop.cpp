/*
 * Runs JUCE's message queue on the calling thread, either in short slices between checks of a
 * condition or for a fixed time.
 */
#include "support/MessageLoop.h"

namespace quelto::test
{
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        // A slice of 5 ms bounds how late done() is checked again.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace quelto::test
