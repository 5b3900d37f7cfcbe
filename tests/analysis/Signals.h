#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace quelto::test
{
inline juce::AudioBuffer<float> makeSignal(int channels, int samples,
                                           const std::function<float(int, int)>& sample)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, sample(c, i));
    return buffer;
}

// The noise of the parity signals: a 32-bit linear congruential generator, as the trainer makes it.
struct Lcg
{
    uint32_t state = 12345;
    double next()
    {
        state = 1664525u * state + 1013904223u;
        return (state >> 8) / 16777216.0 * 2.0 - 1.0;
    }
};

// A drum-like loop: noise bursts that die away in 30 ms, every `periodSamples`.
inline juce::AudioBuffer<float> decayingBursts(int samples, int periodSamples, double rate)
{
    Lcg noise;
    return makeSignal(1, samples, [&](int, int i) {
        const double since = (i % periodSamples) / rate;
        return static_cast<float>(noise.next() * std::exp(-since / 0.03));
    });
}

inline juce::AudioBuffer<float> sine(int samples, double hz, double rate, float gain = 0.5f)
{
    return makeSignal(1, samples, [&](int, int i) {
        return gain * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    });
}
} // namespace quelto::test
