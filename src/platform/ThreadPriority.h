#pragma once

// Scheduling of our own threads. Each call acts on the calling thread and reports whether the system
// granted it; a refusal is harmless, the thread simply keeps its normal priority.
namespace quelto::platform
{
// Real-time round-robin scheduling (SCHED_FIFO on Linux) for the thread that renders audio. Succeeds only
// with the privilege to raise priority. Not real-time safe itself: call it once, before the first block.
bool promoteCurrentThreadToRealtime() noexcept;

// A background thread that must never compete with audio or the user interface (disk, analysis).
bool setCurrentThreadToUtilityPriority() noexcept;
} // namespace quelto::platform

#include <juce_core/juce_core.h>

namespace quelto::platform
{
// The calling thread's name, or empty when it has none.
juce::String currentThreadName();
// The kernel's id of the calling thread.
juce::int64 currentThreadId() noexcept;
} // namespace quelto::platform
