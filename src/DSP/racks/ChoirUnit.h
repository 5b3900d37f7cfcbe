#pragma once

#include "DSP/stretch/Stretcher.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace quelto::dsp
{
// Two transposed copies of the input, panned apart by `spread` and mixed with it.
//
// The rack writes the fields before each `process` on the audio thread; intervals are clamped to +-48
// semitones and the others to 0..1, values that are not finite are ignored. `prepare` allocates.
class ChoirUnit
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    float mix = 0.5f;
    float spread = 0.5f;
    float v1Interval = 3.0f; // semitones
    float v2Interval = 7.0f;

private:
    void processPiece(juce::dsp::AudioBlock<float>& block) noexcept;
    void runVoice(Stretcher& voice, float semitones, juce::AudioBuffer<float>& out, int n) noexcept;

    double sampleRate = 0.0;
    int blockCapacity = 0;
    Stretcher voice1, voice2;
    juce::AudioBuffer<float> dry, voice1Out, voice2Out;
    float lastMix = 0.5f, lastSpread = 0.5f, lastV1 = 3.0f, lastV2 = 7.0f;
};
} // namespace quelto::dsp
