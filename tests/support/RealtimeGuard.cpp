// Counts allocations, frees and mutex locks of an armed thread by standing in for the C library's entry
// points in this test program; everything is passed on to the library unchanged. Sanitizer runtimes stand
// in for the same entry points and must keep them, so a sanitizer build counts nothing.
#include "support/RealtimeGuard.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELTO_GUARD_WATCHES 0
#else
#define QUELTO_GUARD_WATCHES 1
#endif

namespace
{
thread_local bool armed = false;
std::atomic<int> allocations{0}, frees{0}, locks{0};
} // namespace

#if QUELTO_GUARD_WATCHES
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace
{
using MutexLock = int (*)(pthread_mutex_t*);
MutexLock realMutexLock = nullptr;

// Resolved before main, while only this thread runs.
__attribute__((constructor)) void resolveMutexLock()
{
    realMutexLock = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}

void count(std::atomic<int>& counter) noexcept
{
    if (armed)
    {
        counter.fetch_add(1, std::memory_order_relaxed);
    }
}
} // namespace

extern "C" {
void* malloc(size_t size)
{
    count(allocations);
    return __libc_malloc(size);
}

void* calloc(size_t count_, size_t size)
{
    count(allocations);
    return __libc_calloc(count_, size);
}

void* realloc(void* pointer, size_t size)
{
    count(allocations);
    return __libc_realloc(pointer, size);
}

void* memalign(size_t alignment, size_t size)
{
    count(allocations);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    count(allocations);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    count(allocations);
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void free(void* pointer)
{
    if (pointer != nullptr)
        count(frees);
    __libc_free(pointer);
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    count(locks);
    if (realMutexLock == nullptr)
        resolveMutexLock();
    return realMutexLock(mutex);
}
}
#endif

namespace quelto::test
{
RealtimeScope::RealtimeScope() noexcept
{
    armed = true;
}

RealtimeScope::~RealtimeScope()
{
    armed = false;
}

bool realtimeGuardWatches() noexcept
{
    return QUELTO_GUARD_WATCHES != 0;
}

RealtimeViolations takeRealtimeViolations() noexcept
{
    return {allocations.exchange(0), frees.exchange(0), locks.exchange(0)};
}
} // namespace quelto::test
