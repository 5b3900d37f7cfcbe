/*
 * Runs each block through a pre-delay ring and then through one of three reverbs, working in
 * place. Parameters are public fields sampled at the start of a block; they reach the selected
 * algorithm only when they differ enough from the values it was last given. Switching algorithm or
 * preparing wipes that memory, which forces a full hand-over on the next block that is not
 * bypassed. The two pre-delay rings share one write position.
 */
#include "DSP/reverb/ReverbUnit.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr float bypassBelow = 0.001f;
constexpr float changeAbove = 0.001f;
constexpr float denormalGuard = 1e-9f;
// Lies far outside 0..1, so a comparison with a clamped parameter always exceeds `changeAbove`.
constexpr float forgotten = -1000.0f;

// The finite test comes first because std::clamp lets NaN through; an infinity also takes the
// fallback, not the nearer limit.
float unitValue(float v, float fallback) noexcept
{
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
}
} // namespace

ReverbUnit::ReverbUnit()
{
    diffuse.initDefaultParameters();
}

ReverbAlgorithm ReverbUnit::current() const noexcept
{
    return algorithm == 1   ? ReverbAlgorithm::Diffuse
           : algorithm == 2 ? ReverbAlgorithm::Shimmer
                            : ReverbAlgorithm::Standard;
}

void ReverbUnit::prepare(const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // One block more than the longest delay, so a full block can be written before the delayed one
    // is read. At 48000 Hz with blocks of 512 that is 512 + 9600 = 10112 samples.
    const int ring = int(spec.maximumBlockSize) + int(spec.sampleRate * maxPreDelaySeconds);
    preDelayLeft.assign(size_t(std::max(ring, 0)), 0.0f);
    preDelayRight.assign(size_t(std::max(ring, 0)), 0.0f);
    preDelaySampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    if (spec.sampleRate > 0.0)
    {
        shimmer.prepare(spec);
        diffuse.setSamplerate(int(spec.sampleRate));
        standard.setSampleRate(spec.sampleRate);
    }
    reset();
    // Every algorithm starts afresh; the next block hands the current one all parameters again.
    forgetParameters();
}

void ReverbUnit::setAlgorithm(int newAlgorithm) noexcept
{
    if (newAlgorithm == algorithm)
        return;
    // Must precede `reset`, which clears whichever algorithm is current: the incoming one may
    // still hold the tail from its last use.
    algorithm = newAlgorithm;
    reset();
    forgetParameters();
}

void ReverbUnit::reset() noexcept
{
    clearCurrent();
    std::fill(preDelayLeft.begin(), preDelayLeft.end(), 0.0f);
    std::fill(preDelayRight.begin(), preDelayRight.end(), 0.0f);
    preDelayWrite = 0;
}

void ReverbUnit::clearCurrent() noexcept
{
    switch (current())
    {
    case ReverbAlgorithm::Shimmer:
        shimmer.reset();
        break;
    case ReverbAlgorithm::Diffuse:
        diffuse.clear();
        break;
    case ReverbAlgorithm::Standard:
        standard.reset();
        break;
    }
}

void ReverbUnit::forgetParameters() noexcept
{
    lastSize = lastMix = lastDamping = lastWidth = forgotten;
    lastFreeze = !freeze;
}

void ReverbUnit::applyParameters(float newSize, float newMix, float newDamping, float newWidth) noexcept
{
    // Wet and dry are complementary: a mix of 0.25 gives 0.25 wet and 0.75 dry. Shimmer derives
    // the dry share itself and receives no freeze flag.
    juce::Reverb::Parameters p;
    p.roomSize = newSize;
    p.damping = newDamping;
    p.wetLevel = newMix;
    p.dryLevel = 1.0f - newMix;
    p.width = newWidth;
    p.freezeMode = freeze ? 1.0f : 0.0f;
    switch (current())
    {
    case ReverbAlgorithm::Standard:
        standard.setParameters(p);
        break;
    case ReverbAlgorithm::Diffuse:
        diffuse.setParameters(p);
        break;
    case ReverbAlgorithm::Shimmer:
        shimmer.setParameters(newSize, newDamping, newWidth, newMix);
        break;
    }
    // Only values actually handed over are remembered, so a slow drift adds up across blocks until
    // it passes `changeAbove`, instead of being missed step by step.
    lastSize = newSize;
    lastMix = newMix;
    lastDamping = newDamping;
    lastWidth = newWidth;
    lastFreeze = freeze;
}

void ReverbUnit::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    const float m = unitValue(mix, 0.0f);
    if (m < bypassBelow)
        return;
    const float s = unitValue(size, 0.5f), d = unitValue(damping, 0.5f), w = unitValue(width, 0.5f);
    if (std::abs(s - lastSize) > changeAbove || std::abs(m - lastMix) > changeAbove ||
        std::abs(d - lastDamping) > changeAbove || std::abs(w - lastWidth) > changeAbove ||
        freeze != lastFreeze)
        applyParameters(s, m, d, w);

    auto block = context.getOutputBlock();
    if (!preDelayLeft.empty())
    {
        const float delayMs = std::isfinite(preDelayMs) ? std::clamp(preDelayMs, 0.0f, 200.0f) : 0.0f;
        // Pieces no longer than the prepared block size keep each one within the ring; the minimum
        // of 1 keeps the loop advancing when that size is 0.
        const size_t piece = std::max<size_t>(1, spec.maximumBlockSize);
        for (size_t start = 0; start < block.getNumSamples(); start += piece)
        {
            auto sub = block.getSubBlock(start, std::min(piece, block.getNumSamples() - start));
            runPreDelay(sub, delayMs);
        }
    }

    const int channels = int(block.getNumChannels());
    const int n = int(block.getNumSamples());
    switch (current())
    {
    case ReverbAlgorithm::Standard:
        if (channels == 2)
            standard.processStereo(block.getChannelPointer(0), block.getChannelPointer(1), n);
        else if (channels == 1)
            standard.processMono(block.getChannelPointer(0), n);
        break;
    case ReverbAlgorithm::Diffuse:
        diffuse.process(context);
        break;
    case ReverbAlgorithm::Shimmer:
        shimmer.process(context);
        break;
    }
}

void ReverbUnit::runPreDelay(juce::dsp::AudioBlock<float>& block, float delayMs) noexcept
{
    const int n = int(block.getNumSamples());
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* x = block.getChannelPointer(c);
        // Keeps the feedback paths from decaying into slow denormal numbers during silence. The
        // alternating sign avoids adding a constant offset.
        for (int i = 0; i < n; ++i)
            x[i] += (i & 1) ? -denormalGuard : denormalGuard;
    }
    const int ring = int(preDelayLeft.size());
    // Capped at ring - n because the new samples have by then overwritten anything older.
    const int delay = std::min(int(preDelaySampleRate * delayMs / 1000.0), ring - n);
    std::vector<float>* rings[] = {&preDelayLeft, &preDelayRight};
    for (size_t c = 0; c < std::min<size_t>(2, block.getNumChannels()); ++c)
    {
        auto& r = *rings[c];
        float* x = block.getChannelPointer(c);
        // The block is no longer than the ring, so each run lies in it in at most two pieces.
        const int writeHead = std::min(n, ring - preDelayWrite);
        // Writing before reading lets a delay shorter than the block, even 0, pick up samples of
        // this same block. With a ring of 10, a write position of 8 and n = 4, samples go to 8, 9,
        // 0 and 1; a delay of 3 then reads 5 to 8.
        std::copy(x, x + writeHead, r.begin() + preDelayWrite);
        std::copy(x + writeHead, x + n, r.begin());
        int read = preDelayWrite - delay;
        if (read < 0)
            read += ring;
        const int readHead = std::min(n, ring - read);
        std::copy(r.begin() + read, r.begin() + read + readHead, x);
        std::copy(r.begin(), r.begin() + (n - readHead), x + readHead);
    }
    // Advances once, after both channels, since they must use the same position.
    preDelayWrite = (preDelayWrite + n) % ring;
}
} // namespace quelto::dsp
