/*
 * Charges client-caused log lines by their UTF-8 size against a time window, and writes those that
 * fit to the engine log. The number withheld is reported when a line that fits opens a later
 * window.
 */
#include "server/ClientLog.h"

#include "core/QueltoLogger.h"

namespace quelto::websocket
{
void ClientLogBudget::log(const juce::String& line)
{
    log(line, juce::Time::getMillisecondCounter());
}

void ClientLogBudget::log(const juce::String& line, uint32_t nowMs)
{
    const auto bytes = (size_t)line.getNumBytesAsUTF8();
    int withheldBefore = 0;
    {
        const std::lock_guard lock(mutex);
        // The flag marks the first call, since 0 is also a valid counter value.
        if (!started || nowMs - windowStartMs >= windowMs)
        {
            started = true;
            windowStartMs = nowMs;
            spent = 0;
            withheldBefore = withheld;
            withheld = 0;
        }
        if (spent + bytes > bytesPerSecond)
        {
            ++withheld;
            return;
        }
        // Refused lines are not charged, so a shorter one may still fit.
        spent += bytes;
    }
    if (withheldBefore > 0)
        QueltoLogger::log("WebSocket", juce::String(withheldBefore) +
                                           " lines from clients were not logged (over " +
                                           juce::String((int)bytesPerSecond) + " bytes a second)");
    QueltoLogger::log("WebSocket", line);
}
} // namespace quelto::websocket
