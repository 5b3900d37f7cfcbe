#pragma once

#include <unistd.h>

#include <cstdio>

namespace quelto::test
{
// The process's resident memory in bytes, or 0 where it cannot be read.
inline long residentBytes()
{
    long pages = 0, resident = 0;
    if (auto* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}
} // namespace quelto::test
