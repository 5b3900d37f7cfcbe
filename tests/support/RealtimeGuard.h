#pragma once

namespace quelto::test
{
// What the armed thread did that the audio thread must never do.
struct RealtimeViolations
{
    int allocations = 0;
    int frees = 0;
    int locks = 0;

    bool any() const noexcept { return allocations + frees + locks > 0; }
};

// While alive, every allocation, free and mutex lock on the constructing thread is counted. Other threads
// (the framework's, the network session's) are not watched.
class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

RealtimeViolations takeRealtimeViolations() noexcept;

// False in sanitizer builds: their runtimes own the allocator, so nothing is counted there and the counts
// stay 0.
bool realtimeGuardWatches() noexcept;
} // namespace quelto::test
