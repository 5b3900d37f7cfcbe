/*
 * Pins and unpins memory ranges with mlock and munlock, turning away null or empty ranges before
 * asking the system.
 */
#include "platform/MemoryLock.h"

#include <sys/mman.h>

namespace quelto::platform
{
bool lockMemory(const void* data, std::size_t bytes) noexcept
{
    return data != nullptr && bytes > 0 && mlock(data, bytes) == 0;
}

void unlockMemory(const void* data, std::size_t bytes) noexcept
{
    // Page locks do not nest: one unlock undoes repeated locks of the same pages.
    if (data != nullptr && bytes > 0)
        munlock(data, bytes);
}
} // namespace quelto::platform
