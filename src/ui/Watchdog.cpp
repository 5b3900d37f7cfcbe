/*
 * A timer stamps a heartbeat every 100 ms while the thread compares its age with stallMs;
 * alertRaised keeps a stall to one alert and one recovery line.
 */
#include "ui/Watchdog.h"

namespace
{
constexpr int heartbeatIntervalMs = 100;
constexpr int checkIntervalMs = 500;
constexpr int stopTimeoutMs = 2000;
} // namespace

Watchdog::Watchdog() : juce::Thread("WatchdogThread")
{
    // Stamped before the thread starts, as the initial 0 could pass for a long stall.
    beat();
    startTimer(heartbeatIntervalMs);
    startThread();
}

Watchdog::~Watchdog()
{
    stopTimer();
    signalThreadShouldExit();
    notify(); // ends a pause at once
    stopThread(stopTimeoutMs);
}

void Watchdog::run()
{
    while (!threadShouldExit())
    {
        const auto now = juce::Time::getMillisecondCounter();
        const auto last = lastHeartbeatMs.load();
        // A beat later than now would wrap the unsigned difference: 1000 - 1001 gives 4294967295.
        const bool blocked = last < now && now - last > stallMs;
        if (blocked)
        {
            if (!alertRaised.exchange(true))
            {
                // Kept because new beats overwrite the heartbeat before the recovery is logged.
                blockedSinceMs = last;
                juce::Logger::writeToLog(
                    "!!! WATCHDOG ALERT: Message thread has been blocked for > 5 seconds !!!");
            }
            wait(int(stallMs));
        }
        else if (alertRaised.exchange(false))
        {
            juce::Logger::writeToLog("!!! WATCHDOG RECOVERY: Message thread unblocked after ~" +
                                     juce::String((now - blockedSinceMs.load()) / 1000) + "s !!!");
        }
        if (threadShouldExit())
            break;
        wait(checkIntervalMs);
    }
}
