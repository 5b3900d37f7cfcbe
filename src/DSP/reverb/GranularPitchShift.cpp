/*
 * Shifts pitch by rereading a circular history of the input through overlapping windowed grains
 * whose read heads drift relative to the write head. `prepare` sizes the history, window and
 * per-grain arrays and finishes with `reset`; until it has run, `processBlock` returns without
 * touching the output. For each sample, `processBlock` stores the input, restarts expired grains
 * and sums their interpolated reads. The grains share one write position and one phase step, but
 * each keeps its own phase, countdown and starting delay.
 */
#include "DSP/reverb/GranularPitchShift.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr unsigned seed = 12648430u;
constexpr int maxGrains = 16;
} // namespace

void GranularPitchShift::prepare(double rate, int channels, int block, int grainMs, int grains,
                                 float jitterMs)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    numChannels = std::max(1, channels);
    blockSize = block;
    grainLength = std::max(32, int(std::lround(sampleRate * grainMs * 0.001)));
    const int capacity = std::clamp(grains, 2, maxGrains);
    numGrains = capacity;
    jitter = int(std::lround(sampleRate * jitterMs * 0.001));
    baseDelay = grainLength;
    // A grain starts up to `baseDelay` plus twice the jitter behind the write head, and a ratio
    // below 1 lets it slip back by nearly another `grainLength`; the ring has to span all of that.
    bufferLength = 5 * grainLength + 8;
    buffer.setSize(numChannels, bufferLength);
    buffer.clear();
    window.resize(size_t(grainLength));
    for (int i = 0; i < grainLength; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / grainLength));
    grainPhase.assign(size_t(capacity), 0.0);
    grainCountdown.assign(size_t(capacity), 0);
    grainDelay.assign(size_t(capacity), baseDelay);
    spawnInterval = std::max(1, grainLength / 3);
    // Computed before `reset`, which copies it into `smoothedRatio`, so playback starts without a
    // glide; 12 semitones give 2.0.
    ratio = std::pow(2.0, targetSemitones / 12.0);
    reset();
}

void GranularPitchShift::setGrainCount(int grains) noexcept
{
    // The ceiling is the capacity `prepare` allocated, so changing the count never resizes the
    // per-grain arrays.
    numGrains = std::clamp(grains, 2, int(grainCountdown.size()));
}

void GranularPitchShift::reset() noexcept
{
    buffer.clear();
    writeIndex = 0;
    rng.seed(seed);
    std::fill(grainPhase.begin(), grainPhase.end(), 0.0);
    std::fill(grainCountdown.begin(), grainCountdown.end(), 0);
    std::fill(grainDelay.begin(), grainDelay.end(), baseDelay);
    spawnCounter = 0;
    smoothedSemitones = targetSemitones;
    smoothedRatio = ratio;
}

void GranularPitchShift::restartGrain(size_t g) noexcept
{
    grainCountdown[g] = grainLength;
    grainPhase[g] = 0.0;
    int k = 0;
    if (jitter >= 1)
        k = std::uniform_int_distribution<int>(-jitter, jitter)(rng);
    // The grain's read head gains (ratio - 1) samples on the write head per sample; starting a jitter
    // further back keeps it behind the newest input for the whole grain.
    grainDelay[g] = baseDelay + jitter + k;
}

void GranularPitchShift::processBlock(const juce::AudioBuffer<float>& input,
                                      juce::AudioBuffer<float>& output) noexcept
{
    if (bufferLength == 0)
        return;
    const int channels = std::min({input.getNumChannels(), output.getNumChannels(), numChannels});
    const int n = std::min(input.getNumSamples(), output.getNumSamples());
    // Advances once per call, not per sample, so the glide's duration depends on the block length.
    smoothedSemitones = 0.995f * smoothedSemitones + 0.005f * targetSemitones;
    ratio = std::pow(2.0, smoothedSemitones / 12.0);
    smoothedRatio = 0.995 * smoothedRatio + 0.005 * ratio;
    // The read head moves with the write head already; the phase adds only the excess speed, so a ratio
    // of 2 reads twice as fast as the input was written: one octave up.
    const double phaseStep = smoothedRatio - 1.0;
    const float grainGain = 1.0f / float(numGrains);

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // Stored before the grains read: at ratio 2 without jitter, a grain's last sample
            // interpolates towards the one just written.
            buffer.setSample(c, writeIndex, input.getSample(c, i));
            output.setSample(c, i, 0.0f);
        }
        for (size_t g = 0; g < size_t(numGrains); ++g)
        {
            if (grainCountdown[g] < 1)
                restartGrain(g);
            const float w = window[size_t(grainLength - grainCountdown[g])];
            // A ratio below 1 drives the phase negative; `floor` keeps the fraction in [0, 1), so
            // -0.25 gives `whole` -1 and `f` 0.75.
            const int whole = int(std::floor(grainPhase[g]));
            const float f = float(grainPhase[g] - whole);
            int a = (whole + writeIndex - grainDelay[g]) % bufferLength;
            if (a < 0)
                a += bufferLength;
            const int b = a + 1 == bufferLength ? 0 : a + 1;
            for (int c = 0; c < channels; ++c)
            {
                const float* h = buffer.getReadPointer(c);
                output.getWritePointer(c)[i] += w * (h[a] + (h[b] - h[a]) * f) * grainGain;
            }
            grainPhase[g] += phaseStep;
            --grainCountdown[g];
        }
        writeIndex = writeIndex + 1 == bufferLength ? 0 : writeIndex + 1;
        if (++spawnCounter >= spawnInterval)
        {
            spawnCounter = 0;
            size_t oldest = 0;
            for (size_t g = 1; g < size_t(numGrains); ++g)
                if (grainCountdown[g] < grainCountdown[oldest])
                    oldest = g;
            // Zero makes this grain restart on the next sample; on a tie the lowest index is
            // taken.
            grainCountdown[oldest] = 0;
        }
    }
}
} // namespace quelto::dsp
