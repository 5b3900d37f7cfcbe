#pragma once

#include "DSP/units/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace quelto::dsp
{
// A driven resonant state-variable filter with an LFO and an envelope follower on its cutoff, faded in
// and out by a 10 ms wet ramp.
//
// Owners set the filters' type, write the fields and call `process` on the audio thread; `prepare`
// allocates (not real-time). Knob fields are clamped where they are used; values that are not finite fall
// back to their defaults.
class FilterUnit
{
public:
    FilterUnit();

    void prepare(const juce::dsp::ProcessSpec& spec);
    void process(const juce::dsp::ProcessContextReplacing<float>& context, bool active) noexcept;
    // Both channel filters to one type. Real-time safe.
    void setType(juce::dsp::StateVariableTPTFilterType type) noexcept;
    // Clears the filters and the envelope, puts the LFO at phase 0 and the ramps at their targets.
    void reset() noexcept;
    // The wet ramp starts again from dry (used when the effect is switched on again). Audio thread.
    void restartWetRamp() noexcept { wetRamp.restartFrom(0.0f); }
    // The same from any other thread (a pad press): taken up at the next `process`.
    void requestWetRampRestart() noexcept { restartRequested.store(true, std::memory_order_release); }

    // The cutoff the filters were last given, in Hz (for tests and meters).
    float getCutoff() const noexcept { return lastCutoff; }

    juce::dsp::StateVariableTPTFilter<float> leftFilter, rightFilter;
    juce::dsp::Oscillator<float> lfo;
    juce::dsp::BallisticsFilter<float> envelope;
    LinearRamp wetRamp;
    // Whether a press restarts the fade-in; written by the slot that processed last, read by a pressing
    // thread.
    std::atomic<bool> restartOnEnable{true};
    float x = 0.5f; // cutoff position, 0..1: 20 Hz to 20 kHz
    float y = 0.5f; // resonance position, 0..1
    float driveGain = 1.0f;
    float outputTrim = 1.0f;
    float lfoDepth = 0.0f; // in units of four octaves
    float envDepth = 0.0f; // likewise
    float resonanceCompensation = 0.5f;

private:
    double sampleRate = 44100.0;
    float lastCutoff = -1.0f, lastResonance = -1.0f;
    std::atomic<bool> restartRequested{false};
};
} // namespace quelto::dsp
