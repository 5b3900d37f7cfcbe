#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread while a scope is open, so that a test can show that
// a real-time path allocates nothing.
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    std::size_t count() const;
};
