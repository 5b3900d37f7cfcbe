#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace quelto::dsp
{
// Bends peaks above -1.5 dBFS smoothly toward full scale and meters the result.
//
// Audio thread (or an export worker): `process`. Any thread: the peaks of the last processed block.
class SoftClipper
{
public:
    static constexpr float knee = 0.84139514f; // -1.5 dBFS
    static constexpr float headroom = 1.0f - knee;

    // In place over min(numSamples, length) samples, or the whole buffer for a negative count. Enabled, it
    // also turns NaN and infinities into silence; disabled it only meters.
    void process(juce::AudioBuffer<float>& buffer, bool enabled, int numSamples = -1) noexcept;

    // The curve for one sample, without the NaN guard.
    static float shape(float x) noexcept;

    void resetPeaks() noexcept;
    float getPeakL() const noexcept { return peakL.load(std::memory_order_acquire); }
    float getPeakR() const noexcept { return peakR.load(std::memory_order_acquire); }

private:
    std::atomic<float> peakL{0.0f};
    std::atomic<float> peakR{0.0f};
};
} // namespace quelto::dsp
