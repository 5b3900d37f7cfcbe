#pragma once

#include "DSP/reverb/DiffuseReverb.h"
#include "DSP/reverb/ShimmerReverb.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace quelto::dsp
{
enum class ReverbAlgorithm : int
{
    Standard = 0,
    Diffuse = 1,
    Shimmer = 2
};

// The one reverb of the instrument: three algorithms behind one parameter set, with a pre-delay.
//
// Owners write the six parameters, call `setAlgorithm` and then `process`, all on the audio thread.
// Values outside their range are clamped where they are used and values that are not finite are ignored.
// `prepare` allocates and readies all three algorithms for the rate and block size, so that switching between
// them never allocates; it runs off the audio thread, or with audio stopped.
class ReverbUnit
{
public:
    // The algorithm a stored number selects: anything but 1 and 2 is Standard.
    static int algorithmFrom(int stored) noexcept { return stored == 1 || stored == 2 ? stored : 0; }

    ReverbUnit();

    void prepare(const juce::dsp::ProcessSpec& spec);
    // Selects an algorithm (numbers other than 0, 1, 2 act as Standard). A change clears the new
    // algorithm and the pre-delay and hands it every parameter at the next block. Real-time safe.
    void setAlgorithm(int newAlgorithm) noexcept;
    // Clears the current algorithm's tail and the pre-delay. Real-time safe.
    void reset() noexcept;
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    float size = -1.0f;      // 0..1
    float mix = -1.0f;       // 0..1; below 0.001 the unit passes the block untouched
    float preDelayMs = 0.0f; // 0..200
    float damping = 0.5f;    // 0..1
    float width = 0.5f;      // 0..1
    bool freeze = false;

    const DiffuseReverb& getDiffuse() const noexcept { return diffuse; }
    const ShimmerReverb& getShimmer() const noexcept { return shimmer; }

private:
    static constexpr double maxPreDelaySeconds = 0.2;

    ReverbAlgorithm current() const noexcept;
    void clearCurrent() noexcept;
    void forgetParameters() noexcept;
    void applyParameters(float newSize, float newMix, float newDamping, float newWidth) noexcept;
    void runPreDelay(juce::dsp::AudioBlock<float>& block, float delayMs) noexcept;

    juce::dsp::ProcessSpec spec{0.0, 0, 0};
    juce::Reverb standard;
    DiffuseReverb diffuse;
    ShimmerReverb shimmer;
    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayWrite = 0;
    int algorithm = 0;
    double preDelaySampleRate = 44100.0;
    float lastSize = -1.0f, lastMix = -1.0f, lastDamping = 0.0f, lastWidth = 0.5f;
    bool lastFreeze = false;
};
} // namespace quelto::dsp
