#pragma once

#include <juce_core/juce_core.h>

namespace quelto::util
{
struct TimedRead
{
    bool ok = false;       // the whole file was read
    bool timedOut = false; // the read had not finished in time (the file may be fine: never replace it then)
    juce::MemoryBlock data;
};

// Reads a whole file on a detached thread and gives up after `timeoutMs`, so a hung drive cannot stall the
// caller. Any thread but the audio thread.
TimedRead readFileWithTimeout(const juce::File& file, int timeoutMs);

// The same for small files that are read far more often than they change (the scenes): while a file keeps
// the stamp it had at its last whole read, its content comes from memory and no thread is started.
TimedRead readFileRemembered(const juce::File& file, int timeoutMs);

// A name from outside that becomes one folder or file name: not empty, no path separator, not "." or "..",
// no control characters.
bool isPlainName(const juce::String& name);

// folder / name, taken literally: "~" is a file called "~", never the home folder. `name` must be plain.
juce::File childNamed(const juce::File& folder, const juce::String& name);

// True when `file` is `folder` or lies below it, after resolving symbolic links.
bool isInside(const juce::File& file, const juce::File& folder);
} // namespace quelto::util
