#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

// Watches the message thread while an editor is open: one log line when it has not ticked for five
// seconds, one when it ticks again. It only reports; it interrupts nothing.
//
// The heartbeat is stamped on the message thread (this timer and the editor's tick); the check runs on the
// watchdog's own thread, whose pauses end at once when the watchdog is destroyed.
class Watchdog : public juce::Thread, private juce::Timer
{
public:
    static constexpr juce::uint32 stallMs = 5000;

    Watchdog();
    ~Watchdog() override;

    void beat() noexcept { lastHeartbeatMs = juce::Time::getMillisecondCounter(); }

    std::atomic<juce::uint32> lastHeartbeatMs{0};
    std::atomic<bool> alertRaised{false};
    std::atomic<juce::uint32> blockedSinceMs{0};

private:
    void run() override;
    void timerCallback() override { beat(); }
};
