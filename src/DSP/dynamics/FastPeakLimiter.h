#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quelto::dsp
{
// Holds sample peaks under a ceiling: instant gain reduction, 0.5 ms peak attack, 100 ms release.
// Audio thread.
class FastPeakLimiter
{
public:
    void reset(double newSampleRate) noexcept;
    void process(juce::dsp::AudioBlock<float>& block, float ceilingDb) noexcept;

    float envelope = 0.0f;
    float gain = 1.0f;
    double sampleRate = 0.0;

private:
    double coefficientsRate = -1.0;
    float attack = 1.0f;
    float release = 1.0f;
};
} // namespace quelto::dsp
