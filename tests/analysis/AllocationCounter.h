#pragma once

#include <cstddef>

namespace quelto::test
{
// Counts the allocations the calling thread makes while one of these is alive (the test program replaces
// the global allocation functions).
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    std::size_t count() const noexcept;
};
} // namespace quelto::test
