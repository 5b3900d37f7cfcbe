/*
 * Replaces a file by filling a hidden temporary beside it, checking and flushing that, then
 * renaming it over the target, so a reader finds either the old content or the new. A failure up
 * to the rename deletes the temporary and leaves the target alone. The overloads for bytes and
 * text supply the writer and the check, text passing through bytes. A process that dies midway
 * leaves its temporary behind for removeStaleTemporaries.
 */
#include "platform/SafeFile.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quelto::platform
{
namespace
{
// fsync acts on the file rather than the descriptor, so this also flushes data written through a
// stream that is already closed.
bool syncPath(const juce::File& file, int flags)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

const char* const temporaryMarker = ".tmp-";

juce::File temporaryBeside(const juce::File& target)
{
    // The same folder keeps the rename within one file system, as rename requires. The random part
    // keeps concurrent writers apart, and the leading dot and marker are what
    // removeStaleTemporaries searches for.
    const auto name =
        "." + target.getFileName() + temporaryMarker + juce::String::toHexString(juce::Random().nextInt64());
    return target.getParentDirectory().getChildFile(name);
}
} // namespace

juce::Result replaceFileSafely(const juce::File& target, const FileWriter& write, const FileCheck& check)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
        return juce::Result::fail("cannot create " + folder.getFullPathName());

    const auto temporary = temporaryBeside(target);
    auto fail = [&](const juce::String& why) {
        temporary.deleteFile();
        return juce::Result::fail(why + ": " + target.getFullPathName());
    };

    if (!write(temporary) || !temporary.existsAsFile())
        return fail("cannot write");
    if (check && !check(temporary))
        return fail("written file does not read back");
    // Must precede the rename, or a power cut could leave the target's name on data that never
    // reached the disk.
    if (!syncPath(temporary, O_RDONLY))
        return fail("cannot flush");
    if (::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail("cannot rename into place");
    // The target is already replaced here, so a failed folder flush does not change the result.
    syncPath(folder, O_RDONLY | O_DIRECTORY); // the rename itself reaches the disk
    return juce::Result::ok();
}

int removeStaleTemporaries(const juce::File& folder, juce::RelativeTime minimumAge, bool recursive)
{
    // The age limit spares temporaries that another writer may still be filling.
    const auto before = juce::Time::getCurrentTime() - minimumAge;
    int removed = 0;
    for (auto& file :
         folder.findChildFiles(juce::File::findFiles, recursive, juce::String(".*") + temporaryMarker + "*"))
        if (file.getLastModificationTime() < before && file.deleteFile())
            ++removed;
    return removed;
}

juce::Result replaceFileSafely(const juce::File& target, const void* data, size_t size)
{
    return replaceFileSafely(
        target,
        [&](const juce::File& temporary) {
            juce::FileOutputStream out(temporary);
            if (!out.openedOk() || !out.write(data, size))
                return false;
            // Buffered bytes may fail only when flushed, so the status is read afterwards.
            out.flush();
            return out.getStatus().wasOk();
        },
        [&](const juce::File& temporary) {
            juce::MemoryBlock back;
            // The size test comes first so that memcmp stays within both blocks, and empty data
            // skips it.
            return temporary.loadFileAsData(back) && back.getSize() == size &&
                   (size == 0 || std::memcmp(back.getData(), data, size) == 0);
        });
}

juce::Result replaceFileSafely(const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which stays out of the file: "abc" counts 4 and
    // writes 3.
    return replaceFileSafely(target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}
} // namespace quelto::platform
