#pragma once

#include "DSP/stretch/Stretcher.h"
#include "DSP/units/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace quelto::dsp
{
// Transposes the input with its formants moved by a separate amount, faded in and out over 50 ms.
//
// The rack writes `pitch`, `formant` (semitones, clamped to +-48) and `mix` (0..1) before each `process`
// on the audio thread; values that are not finite are ignored. `prepare` allocates (not real-time).
class PitchShiftUnit
{
public:
    static constexpr float semitoneRange = 48.0f;

    void prepare(const juce::dsp::ProcessSpec& spec);
    void process(const juce::dsp::ProcessContextReplacing<float>& context, bool active) noexcept;
    // True while the effect is in or still fading out.
    bool isSounding() const noexcept
    {
        return wetRamp.target > 0.0f || wetRamp.isMoving() || wetRamp.current >= 0.001f;
    }

    float pitch = 0.0f;
    float formant = 0.0f;
    float mix = 1.0f;

private:
    void processPiece(juce::dsp::AudioBlock<float>& block) noexcept;

    Stretcher stretcher;
    juce::AudioBuffer<float> dry;
    LinearRamp wetRamp;
    double sampleRate = 44100.0;
    int blockSize = 0;
    float lastPitch = -1000.0f, lastFormant = -1000.0f, lastMix = 1.0f;
};
} // namespace quelto::dsp
