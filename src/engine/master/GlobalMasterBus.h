#pragma once

#include "DSP/dynamics/SoftClipper.h"
#include "engine/master/ClickTrackController.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quelto::dsp
{
// Sums the riff buses and the monitor bus into the output, then soft clips and adds the click.
// Audio thread; `level` and the clipper's peaks are read by the engine after each block.
class GlobalMasterBus
{
public:
    void process(juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& main,
                 const juce::AudioBuffer<float>& fx, const juce::AudioBuffer<float>& monitor,
                 bool monitorUsed, bool fxUsed, float gain, bool metronomeOn, float metronomeLevel,
                 ClickTrackController& click, double bpm, double beatStart, double beatEnd, bool isPlaying,
                 bool softClipEnabled, int numSamples) noexcept;

    double sampleRate = 0.0;
    float level = 0.0f; // RMS of the riff buses alone in the last block
    SoftClipper clipper;
};
} // namespace quelto::dsp
