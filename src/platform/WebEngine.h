#pragma once

namespace quelto::platform
{
// Keeps the system's web engine loaded until the process ends. The editor's web view loads it into the
// host's process; unloaded with the plug-in, it would take away the code of threads it leaves running
// there, and the host would crash the next moment. Call before the first web view is made; message thread.
void keepWebEngineLoaded() noexcept;
} // namespace quelto::platform
