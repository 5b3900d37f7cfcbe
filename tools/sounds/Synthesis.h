#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Small, deterministic building blocks for the factory sounds. Everything is seeded, so a build always
// produces the same files.
namespace quelto::sounds
{
constexpr double twoPi = 6.283185307179586;

// A fixed-sequence noise source (xorshift), independent of the standard library's generators.
class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 2147483648.0f - 1.0f;
    }

private:
    uint32_t state;
};

// A state-variable filter for shaping noise and partials.
class Svf
{
public:
    enum class Kind
    {
        lowpass,
        bandpass,
        highpass
    };
    Svf(Kind filterKind, double cutoffHz, double q, double sampleRate) : kind(filterKind)
    {
        setCutoff(cutoffHz, sampleRate);
        k = 1.0 / q;
    }
    void setCutoff(double cutoffHz, double sampleRate)
    {
        g = std::tan(juce::MathConstants<double>::pi * std::min(cutoffHz, 0.45 * sampleRate) / sampleRate);
    }
    float process(float x) noexcept
    {
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + g * a1 * v3;
        const double v2 = ic2 + g * v1;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        switch (kind)
        {
        case Kind::lowpass:
            return float(v2);
        case Kind::bandpass:
            return float(v1);
        case Kind::highpass:
            return float(x - k * v1 - v2);
        }
        return 0.0f;
    }

private:
    Kind kind;
    double g = 0.0, k = 1.0, ic1 = 0.0, ic2 = 0.0;
};

inline double decay(double t, double seconds)
{
    return std::exp(-t / std::max(seconds, 1e-4));
}

// Raises or lowers a buffer to `peak`, then fades the last milliseconds so that no sample ends on a step.
inline void finish(juce::AudioBuffer<float>& audio, float peak, double sampleRate, double fadeMs = 4.0)
{
    const float current = audio.getMagnitude(0, audio.getNumSamples());
    if (current > 0.0f)
        audio.applyGain(peak / current);
    const int fade = std::min(audio.getNumSamples(), int(sampleRate * fadeMs / 1000.0));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        audio.applyGainRamp(c, audio.getNumSamples() - fade, fade, 1.0f, 0.0f);
}
} // namespace quelto::sounds
