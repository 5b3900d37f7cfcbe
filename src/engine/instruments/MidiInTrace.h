#pragma once

#include "core/SpscRing.h"

#include <array>
#include <cstdint>

namespace quelto
{
// Every incoming note-on and note-off with its timing, written on the audio thread and logged by the
// processor's timer, so that doubled or late hits can be found in the engine log.
class MidiInTrace
{
public:
    struct Entry
    {
        int64_t frame = 0;
        int32_t blockSize = 0;
        int32_t channel = 0;
        int32_t note = 0;
        int32_t velocity = 0; // 0 for a release
    };
    static constexpr int capacity = 512;

    // Audio thread; a full trace drops the entry.
    void record(const Entry& entry) noexcept { entries.push(entry); }
    // Message thread: writes every waiting entry to the engine log.
    void drainToLog(double sampleRate);

private:
    SpscRing<Entry, capacity> entries;
    std::array<uint64_t, 128> lastOnFrame{};
};
} // namespace quelto
