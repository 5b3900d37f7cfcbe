#include "platform/WebEngine.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace quelto::platform
{
void keepWebEngineLoaded() noexcept
{
#if JUCE_LINUX
    // The names the framework's web view tries, newest first. Never closed: the handle pins the library,
    // and with it everything it loads, for the life of the process.
    static const bool pinned = [] {
        for (const auto* name : {"libwebkit2gtk-4.1.so", "libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.0.so",
                                 "libwebkit2gtk-4.0.so.37"})
            if (dlopen(name, RTLD_LAZY | RTLD_NODELETE) != nullptr)
                return true;
        return false;
    }();
    static_cast<void>(pinned);
#endif
}
} // namespace quelto::platform
