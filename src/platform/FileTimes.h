#pragma once

#include <juce_core/juce_core.h>

namespace quelto::platform
{
// When a file or folder was made: its birth time where the file system records one, else the earliest time
// the system gives (on Linux the framework's "creation time" is the last status change).
juce::Time birthTime(const juce::File& file);
} // namespace quelto::platform
