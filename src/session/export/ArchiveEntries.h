#pragma once

#include <juce_core/juce_core.h>

namespace quelto::exporting
{
// Marks every entry of the zip archive in `file` as made on Unix, with the permissions of a plain file
// (rw-r--r--). The framework's writer marks its entries as made on DOS; unzip tools then read the names,
// which are UTF-8, in an old DOS code page, so that an emoji or an accent in a jam's name comes out garbled.
// False when the file is not an archive of the kind that writer makes (no comment, no 64-bit records).
bool markEntriesAsMadeOnUnix(const juce::File& file);
} // namespace quelto::exporting
