#include "platform/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quelto::platform
{
juce::Time birthTime(const juce::File& file)
{
#if defined(STATX_BTIME)
    struct statx status
    {
    };
    if (statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME) != 0)
        return juce::Time(static_cast<juce::int64>(status.stx_btime.tv_sec) * 1000 +
                          status.stx_btime.tv_nsec / 1000000);
#endif
    return juce::jmin(file.getCreationTime(), file.getLastModificationTime());
}
} // namespace quelto::platform
