/*
 * Mixes a reverb, an octave-up copy of its output and the dry input, replacing the first two
 * channels of the block. Blocks are cut into pieces that fit the buffers sized in `prepare`, which
 * has to run before any sound is processed. In each piece the core reads a saved dry copy and
 * writes over the block, the pitch shifter reads that result, and the final loop blends all three.
 */
#include "DSP/reverb/ShimmerReverb.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr float coreGain = 3.5f;
constexpr float shimmerShare = 0.5f;
constexpr float denormalGuard = 1e-9f;
} // namespace

void ShimmerReverb::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    blockCapacity = std::max<int>(1, int(spec.maximumBlockSize));
    core.prepare(sampleRate);
    // Read, change and write back, here and in `setParameters`, so that the core's other settings
    // survive.
    auto p = core.getParameters();
    p.outputGainDb = 0.0f; // the core gives its wet signal only, at full level
    core.setParameters(p);
    pitchShifter.targetSemitones = 12.0f;
    pitchShifter.prepare(sampleRate, 2, blockCapacity, 100, 8, 5.0f);
    pitchShifter.setGrainCount(4);
    dry.setSize(2, blockCapacity);
    shimmer.setSize(2, blockCapacity);
    reset();
}

// `dry` needs no clearing, as each piece overwrites the part it reads.
void ShimmerReverb::reset() noexcept
{
    core.clear();
    pitchShifter.reset();
    shimmer.clear();
}

void ShimmerReverb::setParameters(float size, float damping, float width, float wet) noexcept
{
    auto unit = [](float v, float fallback) {
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
    };
    size = unit(size, 0.5f);
    damping = unit(damping, 0.5f);
    width = unit(width, 0.5f);
    auto p = core.getParameters();
    // Size 0.5 gives 4.5 s for the mid band and 6.75 s for the low; at size 1 both are 8 s because
    // of the cap.
    const float decay = 1.0f + 7.0f * size;
    // Width acts here as the core's input delay, 20 to 100 ms.
    p.inputDelayMs = 20.0f + 80.0f * width;
    p.midDecaySeconds = decay;
    p.lowDecaySeconds = std::min(1.5f * decay, 8.0f);
    p.dampingHz = 23520.0f - 22020.0f * damping; // the core caps it below the Nyquist frequency
    core.setParameters(p);
    // A wet value that is not finite keeps the previous mix.
    mix = unit(wet, mix);
}

void ShimmerReverb::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto block = context.getOutputBlock();
    // A capacity of 0 means `prepare` has not run; the loop below would never advance with it.
    if (block.getNumChannels() < 2 || blockCapacity == 0)
        return;
    const auto length = block.getNumSamples();
    for (size_t start = 0; start < length; start += size_t(blockCapacity))
    {
        auto piece = block.getSubBlock(start, std::min(length - start, size_t(blockCapacity)));
        processPiece(piece);
    }
}

void ShimmerReverb::processPiece(juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = int(block.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        const float* in = block.getChannelPointer(size_t(c));
        float* d = dry.getWritePointer(c);
        for (int i = 0; i < n; ++i)
            d[i] = in[i] + denormalGuard;
    }
    float* left = block.getChannelPointer(0);
    float* right = block.getChannelPointer(1);
    core.process(dry.getReadPointer(0), dry.getReadPointer(1), left, right, n);

    // The shifter reads the core's output through views of exactly this block's length.
    float* wetChannels[] = {left, right};
    // These buffers wrap existing channel memory, so nothing is copied.
    const juce::AudioBuffer<float> wetView(wetChannels, 2, n);
    float* shimmerChannels[] = {shimmer.getWritePointer(0), shimmer.getWritePointer(1)};
    juce::AudioBuffer<float> shimmerView(shimmerChannels, 2, n);
    pitchShifter.processBlock(wetView, shimmerView);

    // `coreGain` scales both wet parts, leaving the octave at half the core's level. At mix 0.5,
    // core and octave samples of 0.1 contribute (0.35 + 0.175) * 0.5 = 0.2625.
    for (int c = 0; c < 2; ++c)
    {
        float* out = block.getChannelPointer(size_t(c));
        const float* s = shimmer.getReadPointer(c);
        const float* d = dry.getReadPointer(c);
        for (int i = 0; i < n; ++i)
            out[i] = (out[i] * coreGain + s[i] * shimmerShare * coreGain) * mix + d[i] * (1.0f - mix);
    }
}
} // namespace quelto::dsp
