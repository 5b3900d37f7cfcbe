#pragma once

#include <juce_dsp/juce_dsp.h>

namespace quelto::dsp
{
// Rides a block's gain down toward a target RMS level, and back up when the signal falls. It only
// attenuates: it lowers the gain with a 0.5 s time constant and restores it with one of 2 - speed seconds
// (speed is taken within 0..1), whatever the block size.
//
// Audio thread. `gain` may be read and seeded by the owner between blocks.
class LevelRider
{
public:
    void reset(double newSampleRate) noexcept;
    void process(juce::dsp::AudioBlock<float>& block, bool enabled, float targetDb, float speed,
                 bool gateActive) noexcept;

    float rms = 0.0f;
    float gain = 1.0f;        // the gain it moves toward
    float appliedGain = 1.0f; // the gain reached at the end of the last block
    double sampleRate = 44100.0;

private:
    // Moves the gain toward the target for a block of the given RMS.
    void follow(float blockLevel, double seconds, float targetDb, float speed) noexcept;
    void ramp(juce::dsp::AudioBlock<float>& block) noexcept;
};
} // namespace quelto::dsp
