#pragma once

#include "DSP/reverb/ReverbChannel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace quelto::dsp
{
// The diffuse algorithm of the reverb unit: two reverb channels driven by the unit's parameter set.
//
// Threads: construction and `setSamplerate` allocate (not real-time); the rest is real-time safe.
class DiffuseReverb
{
public:
    static constexpr int chunk = 1024;

    DiffuseReverb();

    void setSamplerate(int rate);
    void clear() noexcept;
    void initDefaultParameters() noexcept;
    void setParameters(const juce::Reverb::Parameters& p) noexcept;
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // The value the channels hold for a parameter.
    double getValue(int index) const noexcept { return left.getParameter(index); }

private:
    void set(int index, double normalisedValue, double value) noexcept;

    int samplerate = 48000;
    diffuse::ReverbChannel left{48000, diffuse::ChannelLR::Left};
    diffuse::ReverbChannel right{48000, diffuse::ChannelLR::Right};
    std::array<double, diffuse::parameterCount> normalized{};
    std::array<float, chunk> bufferLeft{}, bufferRight{};
};
} // namespace quelto::dsp
