/*
 * Follows the loudest channel's peak with a smoothed envelope and scales all channels by one
 * shared gain, which keeps their balance; reset must supply a sample rate before process does
 * anything.
 */
#include "DSP/dynamics/FastPeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr double attackSeconds = 0.0005;
constexpr double releaseSeconds = 0.1;
} // namespace

void FastPeakLimiter::reset(double newSampleRate) noexcept
{
    envelope = 0.0f;
    gain = 1.0f;
    sampleRate = newSampleRate;
}

void FastPeakLimiter::process(juce::dsp::AudioBlock<float>& block, float ceilingDb) noexcept
{
    const auto n = block.getNumSamples();
    if (n < 1 || sampleRate <= 0.0)
        return;
    // Recomputed only when the rate changes. At 48 kHz the attack spans 24 samples, giving a
    // coefficient of about 0.041.
    if (coefficientsRate != sampleRate)
    {
        coefficientsRate = sampleRate;
        attack = float(1.0 - std::exp(-1.0 / (attackSeconds * sampleRate)));
        release = float(1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate)));
    }
    const float ceiling = ceilingDb <= -100.0f ? 0.0f : std::pow(10.0f, ceilingDb / 20.0f);
    const auto channels = block.getNumChannels();
    for (size_t i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        for (size_t c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(block.getSample(int(c), int(i))));
        envelope += (peak - envelope) * (peak > envelope ? attack : release);
        const float g = envelope > ceiling ? ceiling / envelope : 1.0f;
        // Falls at once but recovers gradually: envelope 1.0 over ceiling 0.5 sets 0.5
        // immediately.
        gain = g < gain ? g : gain + (g - gain) * release;
        for (size_t c = 0; c < channels; ++c)
            block.getChannelPointer(c)[i] *= gain;
    }
}
} // namespace quelto::dsp
