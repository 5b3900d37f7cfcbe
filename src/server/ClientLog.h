#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace quelto::websocket
{
// The engine log lines that clients cause (every command received, malformed frames, unknown types), kept
// within a rate so that no client can fill the disk through them and leave no room for the takes. Lines
// over the rate are counted, and the count is logged once the rate allows again.
//
// Threads: any; the lines are written outside the budget's lock.
class ClientLogBudget
{
public:
    static constexpr size_t bytesPerSecond = 16384;
    static constexpr uint32_t windowMs = 1000;

    // Writes "[WebSocket] " + line to the engine log when the budget allows.
    void log(const juce::String& line);
    void log(const juce::String& line, uint32_t nowMs);

private:
    std::mutex mutex;
    bool started = false;
    uint32_t windowStartMs = 0;
    size_t spent = 0;
    int withheld = 0;
};
} // namespace quelto::websocket
