#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <vector>

// The last few minutes of one sound source, kept so that a loop can be taken after it was played.
//
// Positions are values of `totalWritten`, the buffer's clock. The audio thread is the only writer
// (`pushBlock`); any thread may read, without locks: a reader loads the clock once (acquire) and maps
// every position from that one reading, so the samples it copies are the ones the clock counted.
class RetrospectiveBuffer
{
public:
    static constexpr int numChannels = 2;

    RetrospectiveBuffer() = default;
    ~RetrospectiveBuffer();
    RetrospectiveBuffer(const RetrospectiveBuffer&) = delete;
    RetrospectiveBuffer& operator=(const RetrospectiveBuffer&) = delete;

    // Not real-time safe (allocates, locks memory) and not safe against a concurrent push: the engine calls
    // it with audio stopped, or for a player slot that is not active, whose buffer the audio thread only
    // moves the clock of (and sets right before the slot's first block).
    void prepare(double sampleRate, int seconds);
    // Releases the memory lock; the storage stays until the next prepare or destruction.
    void unlockMemory() noexcept;

    // Puts the clock at `position` with no valid history, so that this buffer counts on another buffer's
    // clock. Only on the thread that pushes, or while nothing pushes.
    void setClock(uint64_t position) noexcept;
    // Everything written so far reads back as silence from now on. Any thread.
    void invalidate() noexcept
    {
        validFrom.store(totalWritten.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Audio thread. Moves the clock on without recording, for a source that is switched off, so that every
    // buffer's clock stays equal. Nothing it held counts as history any more: the ring stands still while
    // the clock moves, so the span between them would bring back what was played before the source went.
    // It touches only the counters, so the buffer may be prepared meanwhile.
    void advanceClock(int numSamples) noexcept
    {
        if (numSamples < 1)
            return;
        // The start moves first: a reader that sees the new clock sees the new start with it.
        const auto step = static_cast<uint64_t>(numSamples);
        validFrom.store(totalWritten.load(std::memory_order_acquire) + step, std::memory_order_release);
        totalWritten.fetch_add(step, std::memory_order_acq_rel);
    }
    // Audio thread. A missing or null channel is written as silence. numSamples must not exceed capacity.
    void pushBlock(const float* const* channels, int channelCount, int numSamples) noexcept;

    // Any thread. The n = min(numSamples, capacity) samples ending samplesBack samples before the write
    // head, oldest first; samples older than the valid history read as zeros.
    void getAudioRegion(juce::AudioBuffer<float>& out, int numSamples, int samplesBack) const;
    // Any thread. The same for the region ending at the absolute position `endPosition` (a value of
    // `totalWritten`), from one reading of the clock. A position not below the clock means "now".
    void getAudioRegionEndingAt(juce::AudioBuffer<float>& out, int numSamples, uint64_t endPosition) const;

    // Any thread. `bins` peak values over the last lengthSamples samples before samplesBack, in half-
    // overlapping windows, oldest first. Throws std::length_error for a negative bin count.
    std::vector<float> getWaveformData(int lengthSamples, int bins, int samplesBack) const;

    // Any thread but the audio thread: it waits while the buffer is being prepared.
    int getCapacity() const;
    int getWritePos() const noexcept { return writePos.load(std::memory_order_acquire); }
    uint64_t getTotalWritten() const noexcept { return totalWritten.load(std::memory_order_acquire); }
    uint64_t getValidFrom() const noexcept { return validFrom.load(std::memory_order_acquire); }

    // samplesBack for a region that ends at `endPosition`, as callers derive it: 0 for position 0 or a
    // position not below the clock, capped at the largest int.
    static int samplesBackFor(uint64_t clock, uint64_t endPosition) noexcept;

private:
    struct Snapshot
    {
        uint64_t clock = 0;
        int validSpan = 0;
        int writeIndex = 0;
    };
    Snapshot snapshot() const noexcept;
    void copyRegion(juce::AudioBuffer<float>& out, int n, int samplesBack, const Snapshot& now) const;
    int indexOfAge(int writeIndex, int64_t age) const noexcept;

    // Guards `audio` and `capacity` against `prepare`, which may run on a host's thread while the readers
    // (capture, waveforms for the clients and the editor) run on theirs: they share it, prepare takes it
    // alone. The audio thread never takes it: a host does not process while it prepares, and a player's
    // buffer is prepared only while the player's slot is off.
    mutable std::shared_mutex storage;
    juce::AudioBuffer<float> audio;
    // The channels of `audio`, which are only ever written and read through these: the buffer's own
    // accessors keep an "is clear" flag that the audio thread's writes would race the readers' copies on.
    std::array<float*, numChannels> ring{};
    int capacity = 0;
    bool knownClear = false;
    bool memoryLocked = false;
    // The clock value at ring index 0; the write index is always (totalWritten - ringOrigin) mod capacity,
    // so one reading of the clock gives both.
    std::atomic<uint64_t> ringOrigin{0};
    std::atomic<int> writePos{0};
    std::atomic<uint64_t> totalWritten{0};
    std::atomic<uint64_t> validFrom{0};
};

namespace quelto
{
struct RetroMidiEvent
{
    uint64_t samplePos = 0;
    uint8_t note = 0;
    uint8_t velocity = 0;
};

// The drum hits of the same span as the retrospective buffers, on the same clock. The audio thread writes;
// capture reads on the message thread.
class RetroMidiBuffer
{
public:
    static constexpr int capacity = 4096;

    void prepare(int maxAgeSamples) noexcept;
    void invalidate() noexcept
    {
        validFrom.store(currentPos.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Audio thread.
    void advanceBlock(int numSamples) noexcept;
    void pushEvent(uint64_t samplePos, uint8_t note, uint8_t velocity) noexcept;

    // Any thread. Copies at most maxEvents events with endPos - window <= samplePos < endPos (and not before
    // the valid history), oldest first; returns how many.
    int getEvents(RetroMidiEvent* out, int maxEvents, uint64_t endPos, int window) const noexcept;

    uint64_t getCurrentPos() const noexcept { return currentPos.load(std::memory_order_acquire); }
    int getCount() const noexcept { return count.load(std::memory_order_relaxed); }

private:
    RetroMidiEvent events[capacity]{};
    std::atomic<int> count{0};
    std::atomic<uint64_t> currentPos{0};
    std::atomic<uint64_t> validFrom{0};
    int maxAgeSamples = 0;
    std::atomic<int> head{0};
};
} // namespace quelto
