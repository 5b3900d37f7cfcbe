#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quelto::platform
{
// When a file or folder was made: its birth time where the file system records one, else the earliest time
// the system gives (on Linux the framework's "creation time" is the last status change).
juce::Time birthTime(const juce::File& file);

// What identifies a file's present content without reading it: device, inode, size and modification time to
// the nanosecond. A file replaced through a temporary one gets a new inode; one written in place a new time.
struct FileStamp
{
    juce::uint64 device = 0, inode = 0;
    juce::int64 size = 0, modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of a regular file, or nothing when there is none.
std::optional<FileStamp> stampOf(const juce::File& file);
} // namespace quelto::platform
