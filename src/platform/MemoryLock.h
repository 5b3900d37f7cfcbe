#pragma once

#include <cstddef>

// Keeps large audio buffers in physical memory so that the audio thread never waits for a page fault.
namespace quelto::platform
{
// Locks the pages of [data, data + bytes). A refusal (an unprivileged user's limit is a few MiB) is harmless
// and reported by the result only.
bool lockMemory(const void* data, std::size_t bytes) noexcept;

// Undoes lockMemory. Safe to call for memory that was never locked.
void unlockMemory(const void* data, std::size_t bytes) noexcept;
} // namespace quelto::platform
