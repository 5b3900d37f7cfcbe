#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Replacing a file so that a crash, a kill or a full disk leaves either the old file or the new one whole,
// never a mixture: write a temporary file beside it, check it, flush it to the disk, then rename it over.
namespace quelto::platform
{
// Fills the temporary file; returns false on any failure.
using FileWriter = std::function<bool(const juce::File& temporary)>;
// Reads the finished temporary file back; returns false if it is not what was meant to be written.
using FileCheck = std::function<bool(const juce::File& temporary)>;

// Writes `target` through `write`, checks it with `check` (when given), syncs it and renames it into place.
// On failure the target is left as it was, the temporary file is removed and the result says why.
juce::Result replaceFileSafely(const juce::File& target, const FileWriter& write,
                               const FileCheck& check = {});

// The same for a block of bytes, checked by reading them back.
juce::Result replaceFileSafely(const juce::File& target, const void* data, size_t size);

// The same for text, written as UTF-8 without a byte-order mark.
juce::Result replaceFileSafely(const juce::File& target, const juce::String& text);

// Removes the temporary files that a replacement killed half-way left in `folder` (and, with `recursive`,
// below it), when they are older than `minimumAge`, so that a replacement still under way is left alone.
// Returns how many it removed.
int removeStaleTemporaries(const juce::File& folder, juce::RelativeTime minimumAge, bool recursive);
} // namespace quelto::platform
