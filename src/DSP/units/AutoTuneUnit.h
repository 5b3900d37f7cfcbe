#pragma once

#include "DSP/stretch/Stretcher.h"
#include "DSP/units/YinPitchDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace quelto::dsp
{
// Pulls the pitch of a voice towards the nearest note of its note table, with a per-block glide.
//
// The rack writes the four parameter fields before each `process` on the audio thread; they are clamped
// where they are used. `prepare` and `setNoteTable` allocate (not real-time).
class AutoTuneUnit
{
public:
    void prepare(const juce::dsp::ProcessSpec& spec);
    void setNoteTable(std::vector<float> frequencies); // sorted ascending here
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    float blend = 1.0f;
    float retuneSpeed = 1.0f;
    float noteTransition = 0.0f; // carried for the parameter model; the sound does not use it
    float humanize = 0.0f;

private:
    void processPiece(juce::dsp::AudioBlock<float>& block) noexcept;
    float detect(const float* channel0, int n) noexcept;
    float targetRatio(float pitch) const noexcept;

    double sampleRate = 44100.0;
    int blockSize = 512;
    float currentRatio = 1.0f;
    YinPitchDetector detector;
    Stretcher stretcher;
    juce::AudioBuffer<float> dry, wet;
    std::vector<float> noteTable;
};
} // namespace quelto::dsp
