#pragma once

// Termination requests from the system (SIGINT, SIGTERM) for a process that must shut down in order: the
// handler only raises a flag, which the application polls on its message thread.
namespace quelto::platform
{
void installTerminationHandler() noexcept;
bool terminationRequested() noexcept;
} // namespace quelto::platform
