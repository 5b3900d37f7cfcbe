#pragma once

#include "DSP/reverb/FdnReverbCore.h"
#include "DSP/reverb/GranularPitchShift.h"

#include <juce_dsp/juce_dsp.h>

namespace quelto::dsp
{
// The shimmer algorithm of the reverb unit: a feedback-delay-network reverb with an octave-up copy of its
// output added in parallel (not fed back).
//
// Threads: `prepare` allocates (not real-time); `reset`, `setParameters` and `process` are real-time safe.
class ShimmerReverb
{
public:
    // Sizes everything for spec.maximumBlockSize; longer blocks are processed in pieces.
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // The reverb unit's parameter set: size, damping and width 0..1, wet 0..1 (stored as `mix`).
    void setParameters(float size, float damping, float width, float wet) noexcept;
    // Blocks of two or more channels; a mono block is left as it is.
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    const FdnReverbCore& getCore() const noexcept { return core; }
    float mix = 0.5f;

private:
    void processPiece(juce::dsp::AudioBlock<float>& block) noexcept;

    FdnReverbCore core;
    GranularPitchShift pitchShifter;
    juce::AudioBuffer<float> dry, shimmer;
    double sampleRate = 44100.0;
    int blockCapacity = 0;
};
} // namespace quelto::dsp
