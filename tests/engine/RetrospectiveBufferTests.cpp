/*
 * Pushes samples whose values encode their running number into an audio history ring, then reads
 * regions and waveform peaks back and tells from the values which position each came from.
 * Preparing sets the capacity, pushes and clock advances move a running write count, and reads are
 * addressed either back from that count or by an absolute end position. Invalidating empties the
 * history but leaves the count alone, which lets separate buffers share one timeline. One test
 * prepares the buffer while a second thread reads it, and another puts a ring of MIDI events
 * through similar window and expiry checks.
 */
#include "engine/retro/RetrospectiveBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
constexpr double rate = 1000.0; // a small ring: 1000 samples a second

// Pushes `count` samples numbered from `first` (value = number / 10000) in blocks of `block`.
void pushNumbered(RetrospectiveBuffer& buffer, int first, int count, int block = 37)
{
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    for (int done = 0; done < count; done += block)
    {
        // The last block may be short: 100 samples in blocks of 37 go in as 37, 37 and 26.
        const int n = std::min(block, count - done);
        for (int i = 0; i < n; ++i)
        {
            left[size_t(i)] = float(first + done + i) / 10000.0f;
            // The right channel is the left negated, so swapped or duplicated channels show up as
            // a wrong sign.
            right[size_t(i)] = -left[size_t(i)];
        }
        const float* channels[] = {left.data(), right.data()};
        buffer.pushBlock(channels, 2, n);
    }
}

// The left value of a sample number; negate it for the right. Numbering starts at 1 so that no
// pushed sample equals silence, which puts number n at position n - 1 of a fresh buffer.
float numbered(int number)
{
    return float(number) / 10000.0f;
}
} // namespace

TEST(RetrospectiveBuffer, FreshBufferReadsSilence)
{
    RetrospectiveBuffer buffer;
    juce::AudioBuffer<float> out;
    buffer.getAudioRegion(out, 10, 0);
    EXPECT_EQ(out.getNumSamples(), 0); // never prepared
    buffer.prepare(rate, 2);
    EXPECT_EQ(buffer.getCapacity(), 2000);
    buffer.getAudioRegion(out, 500, 0);
    EXPECT_EQ(out.getNumSamples(), 500);
    EXPECT_EQ(out.getMagnitude(0, 500), 0.0f);
    for (float peak : buffer.getWaveformData(500, 10, 0))
        EXPECT_EQ(peak, 0.0f);
}

TEST(RetrospectiveBuffer, RegionsOlderThanTheHistoryAreSilent)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    pushNumbered(buffer, 1, 100);
    juce::AudioBuffer<float> out;
    // Only 100 samples exist, so indices 0 to 49 lie before the history and index 50 holds number
    // 1.
    buffer.getAudioRegion(out, 150, 0);
    for (int k = 0; k < 150; ++k)
        EXPECT_FLOAT_EQ(out.getSample(0, k), k < 50 ? 0.0f : numbered(k - 49)) << k;
    // Ending 20 samples before the newest shifts the start of the history to index 70, and the
    // last sample read is number 80.
    buffer.getAudioRegion(out, 150, 20);
    for (int k = 0; k < 150; ++k)
        EXPECT_FLOAT_EQ(out.getSample(1, k), k < 70 ? 0.0f : -numbered(k - 69)) << k;
}

TEST(RetrospectiveBuffer, RegionAcrossTheRingEdgeComesBackInOrder)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    pushNumbered(buffer, 1, 2600, 64); // wraps once
    juce::AudioBuffer<float> out;
    // The end is exclusive: positions 1500 to 2499 hold numbers 1501 to 2500. The ring's edge at
    // position 2000 falls in the middle, so a read that failed to join the two halves in order
    // would break there.
    buffer.getAudioRegionEndingAt(out, 1000, 2500);
    for (int k = 0; k < 1000; ++k)
        ASSERT_FLOAT_EQ(out.getSample(0, k), numbered(1501 + k)) << k;
}

TEST(RetrospectiveBuffer, MonoPushesLeaveTheRightChannelSilent)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 1);
    std::vector<float> mono(50, 0.5f);
    const float* channels[] = {mono.data()};
    buffer.pushBlock(channels, 1, 50);
    juce::AudioBuffer<float> out;
    buffer.getAudioRegion(out, 50, 0);
    EXPECT_EQ(out.getMagnitude(0, 0, 50), 0.5f);
    EXPECT_EQ(out.getMagnitude(1, 0, 50), 0.0f);
}

TEST(RetrospectiveBuffer, InvalidationAndSharedClock)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    pushNumbered(buffer, 1, 300);
    buffer.invalidate();
    juce::AudioBuffer<float> out;
    buffer.getAudioRegion(out, 300, 0);
    EXPECT_EQ(out.getMagnitude(0, 300), 0.0f);
    pushNumbered(buffer, 301, 10);
    buffer.getAudioRegion(out, 10, 0);
    EXPECT_FLOAT_EQ(out.getSample(0, 0), numbered(301));

    // A buffer put on another buffer's clock addresses the same positions.
    RetrospectiveBuffer joined;
    joined.prepare(rate, 2);
    // The clock must be set before the first push. It stands at 310 here, since invalidating did
    // not reset it, so number 311 lands at position 310 in both buffers.
    joined.setClock(buffer.getTotalWritten());
    pushNumbered(joined, 311, 50);
    pushNumbered(buffer, 311, 50);
    juce::AudioBuffer<float> a, b;
    buffer.getAudioRegionEndingAt(a, 20, 340);
    joined.getAudioRegionEndingAt(b, 20, 340);
    for (int k = 0; k < 20; ++k)
        EXPECT_FLOAT_EQ(a.getSample(0, k), b.getSample(0, k));
    EXPECT_FLOAT_EQ(b.getSample(0, 19), numbered(340));
}

TEST(RetrospectiveBuffer, ASourceSwitchedOffHoldsNoHistoryHoweverFarItsClockRuns)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    pushNumbered(buffer, 1, 2000); // the whole ring holds the source's sound
    buffer.invalidate();           // the source goes
    juce::AudioBuffer<float> out;
    for (int step : {1, 500, 1700}) // within a block, past the old head, around the ring
    {
        buffer.advanceClock(step);
        // Asks for the whole ring, so any old sample that counted as history again after the
        // advance would be heard.
        buffer.getAudioRegion(out, 2000, 0);
        EXPECT_EQ(out.getMagnitude(0, 2000), 0.0f) << "after " << step;
        for (float peak : buffer.getWaveformData(2000, 20, 0))
            EXPECT_EQ(peak, 0.0f) << "after " << step;
    }
    EXPECT_EQ(buffer.getTotalWritten(), 2000u + 1 + 500 + 1700); // the clock kept pace
}

TEST(RetrospectiveBuffer, WaveformBinsFollowTheValidHistory)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    EXPECT_TRUE(buffer.getWaveformData(100, 0, 0).empty());
    EXPECT_THROW(buffer.getWaveformData(100, -1, 0), std::length_error);
    pushNumbered(buffer, 1, 100);
    // Bins are 50 samples wide but look 50 either side of their centre. Bin 0 sees indices 0 to
    // 74, all silent; bin 1 reaches index 124 and already touches the history that starts at 100,
    // which is why only bin 0 is expected to be zero.
    const auto peaks = buffer.getWaveformData(200, 4, 0); // the older half is before the history
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_EQ(peaks[0], 0.0f);
    EXPECT_GT(peaks[3], peaks[2]);
    EXPECT_FLOAT_EQ(peaks[3], numbered(100));
    // At 0.3 samples a bin, the windows of the first bins round down to nothing (bin 0 runs from 0
    // to 0) and must give zero.
    const auto many = buffer.getWaveformData(3, 10, 0); // more bins than samples
    EXPECT_EQ(std::count(many.begin(), many.end(), 0.0f) > 0, true);
}

// A host may prepare again at another rate while the clients' waveforms and a capture read the history.
TEST(RetrospectiveBuffer, APrepareOnTheHostsThreadLeavesReadersOnTheirsWhole)
{
    RetrospectiveBuffer
        buffer; // four minutes: storage large enough to be handed back to the system when freed
    buffer.prepare(rate, 240);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        juce::AudioBuffer<float> region;
        while (!stop.load())
        {
            const auto peaks = buffer.getWaveformData(1500, 16, 0);
            buffer.getAudioRegion(region, 1500, 0);
            EXPECT_EQ(peaks.size(), 16u);
            reads.fetch_add(1);
        }
    });
    // Runs until the reader has also finished 100 reads, as 400 prepares alone might be over
    // before its thread starts. Alternating the rate changes the capacity each time, between
    // 720000 and 240000 samples.
    for (int i = 0; i < 400 || reads.load() < 100; ++i)
        buffer.prepare(i % 2 == 0 ? 3 * rate : rate, 240);
    // Has to precede the join, which would otherwise wait for a reader that never leaves its loop.
    stop = true;
    reader.join();
}

TEST(RetroMidiBuffer, KeepsTheNewestEventsInTheirWindow)
{
    auto midi = std::make_unique<quelto::RetroMidiBuffer>();
    midi->prepare(0);
    // One event more than the ring holds, so the event at position 0 is overwritten.
    for (int i = 0; i < 4097; ++i)
        midi->pushEvent(uint64_t(i), uint8_t(i % 16), 100);
    EXPECT_EQ(midi->getCount(), 4096);
    quelto::RetroMidiEvent out[64];
    EXPECT_EQ(midi->getEvents(out, 64, 4097, 1), 1);
    EXPECT_EQ(out[0].samplePos, 4096u);
    // The window ends before position 1, so the event there, though still held, is not returned.
    // Its start would lie below zero and must not wrap round to a huge position.
    EXPECT_EQ(midi->getEvents(out, 64, 1, 10), 0); // the oldest was dropped
    // Ten events lie in positions 90 to 99; the output limit of 3 keeps the earliest of them.
    EXPECT_EQ(midi->getEvents(out, 3, 100, 10), 3);
    EXPECT_EQ(out[0].samplePos, 90u);

    midi->advanceBlock(5000);
    midi->invalidate();
    EXPECT_EQ(midi->getEvents(out, 64, 5000, 5000), 0);

    midi->prepare(100);
    midi->advanceBlock(1000);
    midi->pushEvent(850, 1, 1); // older than the limit
    midi->pushEvent(950, 2, 1);
    // The window covers both events, so the age limit of 100 decides: 850 is 150 behind position
    // 1000, 950 only 50.
    EXPECT_EQ(midi->getEvents(out, 64, 1000, 1000), 1);
    EXPECT_EQ(out[0].note, 2);
}

// Each bin is the largest magnitude of either channel over its window of the region it covers (windows of
// twice the bin's width around its centre), wherever that region lies in the ring.
TEST(RetrospectiveBuffer, WaveformBinsAreThePeaksOfTheirWindowsAcrossTheRingEdge)
{
    RetrospectiveBuffer buffer;
    buffer.prepare(rate, 2);
    pushNumbered(buffer, 1, 3100, 64); // wrapped; the write position sits at 1100 of 2000
    struct Case
    {
        int length, bins, back;
    };
    // Each region crosses the ring edge at position 2000. The third starts at 3100 - 1050 - 999 =
    // 1051, 49 samples before the oldest one held; the last has four samples before the edge and
    // one after.
    for (const auto [length, bins, back] :
         {Case{2000, 80, 0}, Case{1500, 7, 300}, Case{999, 200, 1050}, Case{64, 64, 1090}, Case{5, 3, 1099}})
    {
        juce::AudioBuffer<float> region;
        buffer.getAudioRegion(region, length, back);
        const auto peaks = buffer.getWaveformData(length, bins, back);
        ASSERT_EQ(peaks.size(), size_t(bins));
        const double width = double(length) / bins;
        for (int bin = 0; bin < bins; ++bin)
        {
            // The truncations are part of what is compared, because the peaks must match exactly.
            // For 1500 samples in 7 bins the width is about 214.3: bin 0 has centre 107 and covers
            // 0 to 320, and bin 6 has centre 1392 and covers 1177 to 1499, clipped at the region's
            // end.
            const auto centre = int64_t(width * (bin + 0.5));
            const int from = int(std::max<int64_t>(0, int64_t(double(centre) - width)));
            const int to = int(std::min<int64_t>(length, int64_t(double(centre) + width)));
            const float expected = to > from ? std::max(region.getMagnitude(0, from, to - from),
                                                        region.getMagnitude(1, from, to - from))
                                             : 0.0f;
            EXPECT_EQ(peaks[size_t(bin)], expected) << length << " " << bins << " " << back << " bin " << bin;
        }
    }
}
