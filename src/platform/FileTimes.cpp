/*
 * Asks the system directly for file details that JUCE's millisecond file times do not carry.
 */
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
    // The call can succeed on a file system that records no birth time, so the returned mask is
    // tested too. The result is in milliseconds: 5 s and 250000000 ns give 5250.
    if (statx(AT_FDCWD, file.getFullPathName().toRawUTF8(), 0, STATX_BTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME) != 0)
        return juce::Time(static_cast<juce::int64>(status.stx_btime.tv_sec) * 1000 +
                          status.stx_btime.tv_nsec / 1000000);
#endif
    return juce::jmin(file.getCreationTime(), file.getLastModificationTime());
}

std::optional<FileStamp> stampOf(const juce::File& file)
{
    struct stat status
    {
    };
    // Links are followed, so a link to a regular file yields its target's stamp, while a folder
    // yields nothing.
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileStamp{static_cast<juce::uint64>(status.st_dev), static_cast<juce::uint64>(status.st_ino),
                     static_cast<juce::int64>(status.st_size),
                     static_cast<juce::int64>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}
} // namespace quelto::platform
