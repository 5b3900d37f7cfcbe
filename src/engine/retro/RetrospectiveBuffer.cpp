/*
 * Records two channels of audio into a ring and hands back any recent stretch of it, as samples or
 * as peaks for a waveform; a second, smaller ring does the same for note events. pushBlock writes
 * samples first and then moves the counters. A read takes one snapshot of those counters, turns an
 * age in samples into a ring index, and blanks whatever falls before the valid start. prepare must
 * have given the audio ring a capacity before a push stores anything. Sample reads hold the
 * storage lock shared, so prepare cannot swap the memory under them.
 */
#include "engine/retro/RetrospectiveBuffer.h"

#include "platform/MemoryLock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Maps any index into 0..modulus-1; the modulus must be positive. C++ `%` takes the sign of the
// dividend, so -2 % 10 is -2, and adding the modulus gives 8.
int64_t wrap(int64_t index, int64_t modulus) noexcept
{
    const auto r = index % modulus;
    return r < 0 ? r + modulus : r;
}

// The largest of `peak` and the magnitudes of `n` samples. Taken four lanes at a time, which gives the same
// result as one run in order: a maximum does not depend on the order, and a NaN never wins a comparison (the
// instruction keeps its second operand, the running maximum, when the other is a NaN).
float largestMagnitude(const float* samples, int n, float peak) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // Clearing the top bit of a float drops its sign and leaves its magnitude.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_set1_ps(peak), b = a;
    for (; i + 8 <= n; i += 8)
    {
        a = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i), magnitude), a);
        b = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i + 4), magnitude), b);
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(a, b));
    peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    // Takes the up to seven samples left over, or all of them without SSE2. `peak` stays the first
    // argument so that std::max returns it when the sample is a NaN.
    for (; i < n; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}
} // namespace

// Runs before the members are destroyed, so the pages are unlocked while `audio` still owns them.
RetrospectiveBuffer::~RetrospectiveBuffer()
{
    unlockMemory();
}

void RetrospectiveBuffer::prepare(double sampleRate, int seconds)
{
    const std::unique_lock<std::shared_mutex> alone(storage);
    // Has to come before `capacity` and `audio` change, because it unlocks by the old pointers and
    // the old size.
    unlockMemory();
    capacity = static_cast<int>(sampleRate * seconds);
    // With an unchanged size the storage and the `ring` pointers stay, and the ring is zeroed only
    // if something was pushed since it was last clear.
    if (audio.getNumChannels() != numChannels || audio.getNumSamples() != capacity)
    {
        audio.setSize(numChannels, capacity, false, true, false);
        for (int channel = 0; channel < numChannels; ++channel)
            ring[size_t(channel)] = audio.getWritePointer(channel);
        knownClear = true;
    }
    else if (!knownClear)
    {
        // The ring is written through its own pointers, so the buffer's "is clear" flag knows nothing of it.
        for (float* channel : ring)
            juce::FloatVectorOperations::clear(channel, capacity);
        knownClear = true;
    }
    // With the clock and the valid start both at zero, the span between them is empty and reads
    // give silence.
    ringOrigin.store(0, std::memory_order_release);
    writePos.store(0, std::memory_order_release);
    totalWritten.store(0, std::memory_order_release);
    validFrom.store(0, std::memory_order_release);

    // Ends up true only if every channel was locked. `&=` does not short-circuit, so a failure on
    // one channel does not stop the attempt on the next.
    memoryLocked = capacity > 0;
    for (int channel = 0; channel < audio.getNumChannels() && capacity > 0; ++channel)
        memoryLocked &=
            quelto::platform::lockMemory(audio.getReadPointer(channel), size_t(capacity) * sizeof(float));
}

int RetrospectiveBuffer::getCapacity() const
{
    const std::shared_lock<std::shared_mutex> reading(storage);
    return capacity;
}

// Takes no lock itself: prepare calls it while holding `storage` alone, and that mutex is not
// recursive.
void RetrospectiveBuffer::unlockMemory() noexcept
{
    if (capacity > 0)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            quelto::platform::unlockMemory(audio.getReadPointer(channel), size_t(capacity) * sizeof(float));
    memoryLocked = false;
}

void RetrospectiveBuffer::setClock(uint64_t position) noexcept
{
    // The clock moves last: a reader that sees it sees the rest, and one that does not finds no history
    // either way, instead of a clock far past a start of zero, which would make the whole ring valid,
    // the part being written included.
    const int index = getWritePos();
    // Chosen so that the write index stays where it is. With index 100 and position 5000 the
    // origin is 4900, and snapshot gets 5000 - 4900 = 100 again. A position below the index wraps
    // around in unsigned arithmetic, and the later subtraction wraps it back.
    ringOrigin.store(position - static_cast<uint64_t>(index), std::memory_order_release);
    validFrom.store(position, std::memory_order_release);
    totalWritten.store(position, std::memory_order_release);
}

void RetrospectiveBuffer::pushBlock(const float* const* channels, int channelCount, int numSamples) noexcept
{
    if (numSamples < 1 || channels == nullptr || capacity == 0)
        return;
    knownClear = false;
    const int start = writePos.load(std::memory_order_relaxed);
    // Splits the block at the end of the ring. With capacity 10, start 8 and 5 samples, 2 go to
    // indices 8 and 9, 3 go to 0 to 2, and the next write position is 3.
    const int first = std::min(capacity - start, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = ring[size_t(channel)];
        const float* source = channel < channelCount ? channels[channel] : nullptr;
        if (source == nullptr)
        {
            std::fill(samples + start, samples + start + first, 0.0f);
            std::fill(samples, samples + (numSamples - first), 0.0f);
            continue;
        }
        std::copy(source, source + first, samples + start);
        std::copy(source + first, source + numSamples, samples);
    }
    writePos.store((start + numSamples) % capacity, std::memory_order_release);
    // The release comes after the samples are written, so a reader that acquires this clock value
    // also sees the samples it counts.
    totalWritten.fetch_add(static_cast<uint64_t>(numSamples), std::memory_order_release);
}

// The caller must hold `storage`, since `capacity` is read here. The write index is derived from
// the clock just loaded and not from `writePos`, which might already belong to a later block.
RetrospectiveBuffer::Snapshot RetrospectiveBuffer::snapshot() const noexcept
{
    Snapshot now;
    now.clock = totalWritten.load(std::memory_order_acquire);
    const auto valid = validFrom.load(std::memory_order_acquire);
    // The start can be ahead of the clock read a moment earlier, as when setClock or advanceClock
    // runs in between; the comparison turns that into no history instead of a huge unsigned
    // difference.
    now.validSpan =
        now.clock > valid ? static_cast<int>(std::min<uint64_t>(now.clock - valid, uint64_t(capacity))) : 0;
    now.writeIndex =
        capacity > 0
            ? static_cast<int>(wrap(
                  static_cast<int64_t>(now.clock - ringOrigin.load(std::memory_order_acquire)), capacity))
            : 0;
    return now;
}

// Age 1 is the newest sample, just before the write index. The capacity must not be zero.
int RetrospectiveBuffer::indexOfAge(int writeIndex, int64_t age) const noexcept
{
    return static_cast<int>(wrap(static_cast<int64_t>(writeIndex) - age, capacity));
}

int RetrospectiveBuffer::samplesBackFor(uint64_t clock, uint64_t endPosition) noexcept
{
    if (endPosition == 0 || endPosition >= clock)
        return 0;
    // Capped before the cast so that a distant position cannot turn into a negative int;
    // copyRegion then clamps it to the capacity.
    return static_cast<int>(
        std::min<uint64_t>(clock - endPosition, uint64_t(std::numeric_limits<int>::max())));
}

void RetrospectiveBuffer::getAudioRegion(juce::AudioBuffer<float>& out, int numSamples, int samplesBack) const
{
    const std::shared_lock<std::shared_mutex> reading(storage);
    copyRegion(out, numSamples, samplesBack, snapshot());
}

void RetrospectiveBuffer::getAudioRegionEndingAt(juce::AudioBuffer<float>& out, int numSamples,
                                                 uint64_t endPosition) const
{
    const std::shared_lock<std::shared_mutex> reading(storage);
    const auto now = snapshot();
    copyRegion(out, numSamples, samplesBackFor(now.clock, endPosition), now);
}

// Callers hold `storage` shared and pass the snapshot they used to work out samplesBack, so that
// both rest on the same clock value.
void RetrospectiveBuffer::copyRegion(juce::AudioBuffer<float>& out, int numSamples, int samplesBack,
                                     const Snapshot& now) const
{
    if (numSamples < 1 || capacity == 0)
    {
        out.setSize(audio.getNumChannels(), 0);
        return;
    }
    const int n = std::min(numSamples, capacity);
    const int back = std::clamp(samplesBack, 0, capacity);
    out.setSize(numChannels, n, false, false, true);
    // Counts the samples at the front of the region that are older than the valid history. With n
    // = 100, back = 20 and a valid span of 100, the oldest sample has age 120, so the first 20 are
    // missing.
    const int missing = static_cast<int>(std::clamp<int64_t>(int64_t(back) + n - now.validSpan, 0, n));
    if (missing == n)
    {
        out.clear();
        return;
    }
    // The age can exceed the capacity and then lands on a newer sample. The valid span never
    // exceeds the capacity, so such samples lie within the `missing` part and are zeroed after the
    // copy.
    const int start = indexOfAge(now.writeIndex, int64_t(back) + n);
    const int first = std::min(n, capacity - start);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* copy = out.getWritePointer(channel);
        juce::FloatVectorOperations::copy(copy, ring[size_t(channel)] + start, first);
        if (first < n)
            juce::FloatVectorOperations::copy(copy + first, ring[size_t(channel)], n - first);
        if (missing > 0)
            out.clear(channel, 0, missing);
    }
}

std::vector<float> RetrospectiveBuffer::getWaveformData(int lengthSamples, int bins, int samplesBack) const
{
    if (bins < 0)
        throw std::length_error("negative bin count");
    const std::shared_lock<std::shared_mutex> reading(storage);
    std::vector<float> peaks(static_cast<size_t>(bins), 0.0f);
    const auto now = snapshot();
    const int back = std::clamp(samplesBack, 0, capacity);
    if (bins == 0 || lengthSamples < 1 || capacity == 0 || now.validSpan <= back)
        return peaks;

    const int length = std::min(lengthSamples, capacity);
    const double width = double(length) / bins;
    for (int bin = 0; bin < bins; ++bin)
    {
        // Each window reaches one bin width to either side of its centre. For length 100 and 4
        // bins the width is 25, so bin 1 has centre 37 and covers samples 12 up to, not including,
        // 62.
        const auto centre = static_cast<int64_t>(width * (bin + 0.5));
        const auto from = std::max<int64_t>(0, static_cast<int64_t>(double(centre) - width));
        const auto to = std::min<int64_t>(length, static_cast<int64_t>(double(centre) + width));
        // Ages fall as j rises; start where the samples become valid. The samples of a bin lie in order in
        // the ring, in one run or, where they cross its end, two.
        const auto first = std::max<int64_t>(from, int64_t(length) + back - now.validSpan);
        // The whole window is older than the valid history, so its peak stays 0. With length 100,
        // back 0 and a valid span of 60, valid samples start at 40: bin 0, which ends at 37, is
        // skipped, and bin 1 starts at 40.
        if (first >= to)
            continue;
        const int start = indexOfAge(now.writeIndex, int64_t(length) - first + back);
        const int count = static_cast<int>(to - first);
        const int untilEnd = std::min(count, capacity - start);
        float peak = 0.0f;
        for (int channel = 0; channel < numChannels; ++channel)
        {
            peak = largestMagnitude(ring[size_t(channel)] + start, untilEnd, peak);
            // The count is zero when the window does not cross the ring's end, and the peak then
            // passes through unchanged. Both channels share one peak.
            peak = largestMagnitude(ring[size_t(channel)], count - untilEnd, peak);
        }
        peaks[size_t(bin)] = peak;
    }
    return peaks;
}

namespace quelto
{
// The old events are not erased; a count of zero hides them. A maxAge of zero or less turns off
// the age check in pushEvent.
void RetroMidiBuffer::prepare(int maxAge) noexcept
{
    count.store(0, std::memory_order_release);
    maxAgeSamples = std::max(0, maxAge);
    head.store(0, std::memory_order_release);
    currentPos.store(0, std::memory_order_release);
    validFrom.store(0, std::memory_order_release);
}

void RetroMidiBuffer::advanceBlock(int numSamples) noexcept
{
    if (numSamples >= 1)
        currentPos.fetch_add(static_cast<uint64_t>(numSamples), std::memory_order_acq_rel);
}

void RetroMidiBuffer::pushEvent(uint64_t samplePos, uint8_t note, uint8_t velocity) noexcept
{
    const auto now = currentPos.load(std::memory_order_relaxed);
    // With the clock at 1000 and a maximum age of 400, an event at 599 is dropped and one at 600
    // is kept. The comparison avoids an unsigned underflow while the clock is still below the
    // maximum age.
    const auto oldest = now > uint64_t(maxAgeSamples) ? now - uint64_t(maxAgeSamples) : 0;
    if (maxAgeSamples > 0 && samplePos < oldest)
        return;
    int stored = count.load(std::memory_order_relaxed);
    int first = head.load(std::memory_order_relaxed);
    // A full ring gives up its oldest event. From head 0 the head moves to 1 and the count drops
    // to 4095, so the new event goes to (1 + 4095) % 4096 = 0, the slot just given up.
    if (stored == capacity)
    {
        first = (first + 1) % capacity;
        head.store(first, std::memory_order_relaxed);
        count.store(--stored, std::memory_order_relaxed);
    }
    events[(first + stored) % capacity] = {samplePos, note, velocity};
    count.store(stored + 1, std::memory_order_release);
}

int RetroMidiBuffer::getEvents(RetroMidiEvent* out, int maxEvents, uint64_t endPos, int window) const noexcept
{
    const auto valid = validFrom.load(std::memory_order_acquire);
    if (out == nullptr || maxEvents < 1 || window < 1 || endPos <= valid ||
        count.load(std::memory_order_acquire) == 0)
        return 0;
    const auto windowStart = endPos > uint64_t(window) ? endPos - uint64_t(window) : 0;
    // With endPos 1000, a window of 400 and a valid start of 700, events from 700 to 999 match.
    const auto lo = std::max(windowStart, valid);
    const int first = head.load(std::memory_order_relaxed);
    int copied = 0;
    // Walks in the order the events were pushed, so when more than maxEvents match, the ones
    // pushed last are left out.
    for (int visited = 0; visited < count.load(std::memory_order_acquire) && copied < maxEvents; ++visited)
    {
        const auto event = events[(first + visited) % capacity];
        if (event.samplePos >= lo && event.samplePos < endPos)
            out[copied++] = event;
    }
    return copied;
}
} // namespace quelto
