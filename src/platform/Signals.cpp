/*
 * Raises one process-wide flag on SIGINT or SIGTERM and never lowers it, so terminationRequested
 * keeps answering true from the first signal until the process ends, however often it is asked.
 */
#include "platform/Signals.h"

#include <atomic>
#include <csignal>

namespace quelto::platform
{
namespace
{
std::atomic<bool> requested{false};

extern "C" void onTerminationSignal(int)
{
    requested.store(true); // lock-free, so safe in a signal handler
}
} // namespace

void installTerminationHandler() noexcept
{
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool terminationRequested() noexcept
{
    return requested.load();
}
} // namespace quelto::platform
