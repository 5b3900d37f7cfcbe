/*
 * Reads whole files without letting a slow drive hold the caller, and checks names and paths. The
 * remembered read wraps the timed one: it compares the file's stamp with the one stored beside the
 * content, and falls back to a fresh timed read when they differ.
 */
#include "core/Files.h"

#include "platform/FileTimes.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quelto::util
{
namespace
{
// Held by the caller and the reading thread through a shared_ptr, so after a timeout it lives
// until the late read has finished with it.
struct PendingRead
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    juce::MemoryBlock data;
};

struct RememberedFile
{
    platform::FileStamp stamp;
    juce::MemoryBlock data;
};

// The last whole read of each file read through readFileRemembered, by path.
struct RememberedFiles
{
    std::mutex mutex;
    std::map<juce::String, RememberedFile> files;
};

RememberedFiles& rememberedFiles()
{
    static RememberedFiles remembered;
    return remembered;
}

juce::String resolved(const juce::File& file)
{
    char buffer[PATH_MAX];
    if (realpath(file.getFullPathName().toRawUTF8(), buffer) != nullptr)
        return juce::String::fromUTF8(buffer);
    return file.getFullPathName();
}
} // namespace

TimedRead readFileWithTimeout(const juce::File& file, int timeoutMs)
{
    auto pending = std::make_shared<PendingRead>();
    std::thread([pending, file] {
        // Loaded into a local with the mutex free: the waiter must take the mutex again to return
        // from wait_for, so holding it during a hung read would defeat the timeout.
        juce::MemoryBlock data;
        const bool ok = file.loadFileAsData(data);
        const std::lock_guard<std::mutex> hold(pending->mutex);
        pending->data = std::move(data);
        pending->ok = ok;
        pending->finished = true;
        pending->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> wait(pending->mutex);
    TimedRead result;
    // The predicate also covers a read that finished before the wait began.
    if (!pending->done.wait_for(wait, std::chrono::milliseconds(timeoutMs),
                                [&] { return pending->finished; }))
    {
        result.timedOut = true;
        return result;
    }
    result.ok = pending->ok;
    result.data = std::move(pending->data);
    return result;
}

TimedRead readFileRemembered(const juce::File& file, int timeoutMs)
{
    auto& remembered = rememberedFiles();
    const auto path = file.getFullPathName();
    const auto before = platform::stampOf(file);
    {
        const std::lock_guard<std::mutex> hold(remembered.mutex);
        const auto known = remembered.files.find(path);
        if (known != remembered.files.end() && before && known->second.stamp == *before)
            return {true, false, known->second.data};
        // Reached when the stamp differs or could not be taken; the old content goes even if the
        // new read fails.
        if (known != remembered.files.end())
            remembered.files.erase(known);
    }
    auto read = readFileWithTimeout(file, timeoutMs);
    // Kept only when the file did not change while it was read, so the content is the stamp's.
    if (read.ok && before && platform::stampOf(file) == before)
    {
        const std::lock_guard<std::mutex> hold(remembered.mutex);
        remembered.files[path] = {*before, read.data};
    }
    return read;
}

bool isPlainName(const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf("/\\"))
        return false;
    for (auto character : name)
        if (character < 0x20 || character == 0x7f)
            return false;
    return true;
}

juce::File childNamed(const juce::File& folder, const juce::String& name)
{
    jassert(isPlainName(name));
    // Joined as text behind the folder's full path, so ~ does not stand first, where juce::File
    // would expand it.
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + name);
}

bool isInside(const juce::File& file, const juce::File& folder)
{
    const auto base = resolved(folder);
    const auto path = resolved(file);
    // The separator keeps siblings apart: /sets/ab starts with /sets/a but not with /sets/a/.
    return path == base || path.startsWith(base + juce::File::getSeparatorString());
}
} // namespace quelto::util
