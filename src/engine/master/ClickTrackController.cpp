/*
 * Mixes metronome clicks into a block. `process` finds the whole beats in the block's span, and
 * for each one `render` finishes the old click up to that sample before `start` sets up the new
 * one. `remaining` and `phase` carry an unfinished click into the next block.
 */
#include "engine/master/ClickTrackController.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.28318530718;
constexpr double sameEdgeBeats = 1e-6;
} // namespace

void ClickTrackController::start(int64_t beat) noexcept
{
    // Bars have four beats; the mask also works below zero, where beat -1 gives 3.
    beatInBar = int(beat & 3);
    remaining = int(sampleRate * clickSeconds);
    phase = 0.0;
}

void ClickTrackController::render(juce::AudioBuffer<float>& buffer, int from, int to, float level) noexcept
{
    const bool accent = beatInBar == 0;
    const double step = (accent ? accentHz : beatHz) * twoPi / sampleRate;
    const float amplitude = level * (accent ? accentAmplitude : beatAmplitude);
    for (int i = from; i < to && remaining > 0; ++i)
    {
        const int r = remaining--;
        phase += step;
        if (phase > twoPi)
            phase -= twoPi;
        float s = float(std::sin(phase)) * amplitude;
        // `r` counts down, so the factor runs from 0.99 at r = 100 to 0 on the last sample, and
        // the click ends without a step.
        if (r <= fadeSamples)
            s *= float(r - 1) / float(fadeSamples);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.addSample(c, i, s);
    }
}

void ClickTrackController::process(juce::AudioBuffer<float>& buffer, double, double beatStart, double beatEnd,
                                   bool metronomeOn, bool isPlaying, float level, int numSamples) noexcept
{
    if (phaseResetRequest.exchange(false, std::memory_order_relaxed))
        phase = 0.0;
    if (!metronomeOn || !isPlaying || sampleRate <= 0.0)
    {
        remaining = 0;
        return;
    }
    const int length = buffer.getNumSamples();
    const int count = numSamples > 0 && numSamples < length ? numSamples : length;
    int from = 0;
    auto startAt = [&](int index, int64_t beat) {
        render(buffer, from, index, level);
        start(beat);
        from = index;
    };
    if (beatEnd < beatStart)
    {
        startAt(0, int64_t(std::floor(beatEnd)));
    }
    else if (beatStart < beatEnd)
    {
        const double span = beatEnd - beatStart;
        for (auto beat = int64_t(std::ceil(beatStart)); double(beat) < beatEnd; ++beat)
        {
            // If a block ended at 4.0000001 and the next starts at 3.9999999, beat 4 lies in both
            // and is skipped the second time.
            if (beat == lastBeat && std::abs(beatStart - lastBeatEnd) < sameEdgeBeats)
                continue;
            // Beats 3.5 to 4.5 over 512 samples put beat 4 at index 256.
            const int index = std::clamp(int((double(beat) - beatStart) / span * count), 0, count - 1);
            startAt(index, beat);
            lastBeat = beat;
        }
        lastBeatEnd = beatEnd;
    }
    render(buffer, from, count, level);
}
