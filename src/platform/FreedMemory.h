#pragma once

// Gives the pages of freed heap memory back to the system.
//
// Riff audio comes and goes in blocks of hundreds of kilobytes, from several threads and so from several of
// the allocator's arenas. Freed blocks stay with the allocator, and small allocations settle between them, so
// what the process holds drifts upwards capture by capture although what it uses stays level. Releasing the
// free pages after the cache lets riffs go keeps the resident size on what is in use. Nothing is tuned for
// the rest of the host's process: the call only hands back pages that nobody holds.
namespace quelto::platform
{
// Any thread but the audio thread: it walks the allocator's free lists under their locks. Takes a few
// milliseconds on a large heap.
void releaseFreedMemory() noexcept;
} // namespace quelto::platform
