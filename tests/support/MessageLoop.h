#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace quelto::test
{
// Runs the message thread's queue on the calling (test) thread until `done` holds or `timeoutMs` passes.
// Returns whether `done` held. The default is a ceiling for what should happen within moments, generous
// enough for a machine that runs many tests side by side: a wait that succeeds returns as soon as it holds.
bool pumpMessagesUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Runs the queue for a while, for calls posted without a condition to wait for.
void pumpMessages(int milliseconds = 20);
} // namespace quelto::test
