/*
 * Bends each sample of a buffer that rises above a knee and measures the block's peaks. `process`
 * sends the samples through `shape` when enabled and only scans them when not, then publishes two
 * peaks through atomics. The left and right peaks are stored separately, so a reader may pair
 * values from two neighbouring blocks.
 */
#include "DSP/dynamics/SoftClipper.h"
#include "DSP/units/Saturation.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
// A NaN loses the comparison and is skipped, while an infinity becomes the peak.
float largestMagnitude(const float* samples, int count) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}
} // namespace

float SoftClipper::shape(float x) noexcept
{
    float y = x;
    // Only the excess over the knee is bent, in units of the headroom: x = 1.0 gives an argument
    // of 1.
    if (x > knee)
        y = knee + headroom * rationalTanh((x - knee) / headroom);
    else if (x < -knee)
        y = -knee + headroom * rationalTanh((x + knee) / headroom);
    return std::clamp(y, -1.0f, 1.0f);
}

void SoftClipper::process(juce::AudioBuffer<float>& buffer, bool enabled, int numSamples) noexcept
{
    const int length = buffer.getNumSamples();
    const int t = numSamples < 0 ? length : std::min(numSamples, length);
    // An empty block leaves the peaks of the previous one standing.
    if (t <= 0)
        return;
    const int channels = buffer.getNumChannels();
    float left = 0.0f, right = 0.0f;
    if (enabled)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* samples = buffer.getWritePointer(c);
            float peak = 0.0f;
            for (int i = 0; i < t; ++i)
            {
                const float x = samples[i];
                // A NaN fails both comparisons in `shape` and would pass through its clamp
                // unchanged.
                const float y = std::isfinite(x) ? shape(x) : 0.0f;
                samples[i] = y;
                peak = std::max(peak, std::abs(y));
            }
            if (c == 0)
                left = peak;
            else if (c == 1)
                right = peak;
        }
        if (channels == 1)
            right = left;
    }
    else if (channels > 0)
    {
        // Unclipped, the right meter stands for every channel after the first, so that separate layer
        // outputs still show up.
        left = largestMagnitude(buffer.getReadPointer(0), t);
        right = channels == 1 ? left : 0.0f;
        for (int c = 1; c < channels; ++c)
            right = std::max(right, largestMagnitude(buffer.getReadPointer(c), t));
    }
    peakL.store(left, std::memory_order_release);
    peakR.store(right, std::memory_order_release);
}

void SoftClipper::resetPeaks() noexcept
{
    peakL.store(0.0f, std::memory_order_release);
    peakR.store(0.0f, std::memory_order_release);
}
} // namespace quelto::dsp
