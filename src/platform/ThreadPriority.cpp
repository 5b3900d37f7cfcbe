#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quelto::platform
{
namespace
{
constexpr int realtimePriority = 70; // below the kernel's interrupt threads, above everything of ours
constexpr int utilityNiceness = 10;
} // namespace

bool promoteCurrentThreadToRealtime() noexcept
{
    sched_param parameters{};
    parameters.sched_priority = realtimePriority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
}

bool setCurrentThreadToUtilityPriority() noexcept
{
    // On Linux a thread's niceness is its own: setpriority on the thread id leaves the process alone.
    const auto threadId = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, threadId, utilityNiceness) == 0;
}
} // namespace quelto::platform

namespace quelto::platform
{
juce::String currentThreadName()
{
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
        return {};
    return juce::String::fromUTF8(name);
}

juce::int64 currentThreadId() noexcept
{
    return static_cast<juce::int64>(syscall(SYS_gettid));
}
} // namespace quelto::platform
