#pragma once

#include "DSP/units/LagrangeDelayLine.h"
#include "DSP/units/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>

// The units that only the mega effect pads use and that work on the live bus. Each runs in place on the
// effects bus on the audio thread: prepare (allocates) and reset off it, process on it, free of allocation.
namespace quelto::dsp
{
using Block = juce::dsp::AudioBlock<float>;
using LagrangeLine = LagrangeDelayLine;

// A tuned feedback delay: y picks one of 13 pitches around middle C, x the feedback.
struct ResonatorUnit
{
    static constexpr float rootNote = 60.0f;
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block) noexcept;
    static float frequencyFor(float y) noexcept;
    // The line's delay for a ring at `hz`: one period less what the damping filter in the loop adds.
    float loopDelayFor(float hz) noexcept;

    static constexpr float dampingHz = 2000.0f;
    LagrangeLine line;
    juce::dsp::FirstOrderTPTFilter<float> dampLeft, dampRight;
    LinearRamp frequencyRamp;
    double sampleRate = 44100.0;
    float x = 0.5f, y = 0.5f;
    float tunedHz = 0.0f, tunedDelay = 0.0f;
};

// Mode 0: a trance gate from six one-bar patterns; mode 1: an even gate of 4 to 48 pulses a bar.
struct GateUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    void process(Block& block) noexcept;

    double phase = 0.0;
    float envelope = 0.0f;
    double sampleRate = 44100.0;
    std::atomic<double> bpm{120.0};
    float x = 0.5f, y = 0.5f, attack = 0.05f, release = 0.05f, mix = 1.0f;
    int mode = 0;
};

struct BitcrushUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block) noexcept;

    juce::dsp::StateVariableTPTFilter<float> leftFilter, rightFilter;
    double sampleRate = 44100.0;
    float x = 0.5f, y = 0.5f, jitter = 0.0f, tone = 0.0f;
};

// Comb filtering from 2 Hz to 5 kHz with damping, detune between the channels and either polarity.
struct CombUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block) noexcept;

    LagrangeLine line;
    LinearRamp frequencyRamp;
    double sampleRate = 44100.0;
    float x = 0.5f, y = 0.5f, damping = 0.0f, detune = 0.0f, polarity = 1.0f;
    float dampState[2]{};
};

struct FlangerUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block) noexcept;

    LagrangeLine line;
    double sampleRate = 44100.0;
    double phase = 0.0;
    float x = 0.5f, y = 0.5f;
};

// A carrier from 1 Hz to 5 kHz, swung by an LFO, with y as both the wet share and the feedback. Frequency
// changes glide over 50 ms, restarting from the current frequency, so a target that moves every sample is
// followed like a one-pole smoother.
struct RingModUnit
{
    enum Waveform : int
    {
        sine = 0,
        square = 1,
        saw = 2,
        triangle = 3
    };

    void prepare(const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    void process(Block& block) noexcept;
    // Knob values: LFO rate, LFO depth, waveform (sine, square, saw, triangle by quarters).
    void setParams(float rateKnob, float depthKnob, float waveformKnob) noexcept;
    static float shape(int waveform, float angle) noexcept; // angle in [-pi, pi)

    struct Glider
    {
        float hz = 440.0f;
        double phase = 0.0; // radians in [-pi, pi)
        LinearRamp frequency;
        float next(int waveform, double sampleRate) noexcept;
    };

    Glider carrier, lfo;
    std::array<float, 8> previousOutput{};
    double sampleRate = 48000.0;
    float x = 0.5f, y = 0.5f, lfoRate = 1.0f, lfoDepth = 0.0f;
    int waveform = -1;
};

struct DistortUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block, float x, float y, float asymmetry, float tone) noexcept;

    juce::dsp::StateVariableTPTFilter<float> leftFilter, rightFilter;
    double sampleRate = 44100.0;
};
} // namespace quelto::dsp
