/*
 * Drives the input into a state-variable filter, shapes the result again and crossfades it with
 * the dry signal. The block's knob values are worked out once, while the LFO, the envelope
 * follower and the wet ramp advance once per sample and are shared by all channels, which keeps
 * the channels' cutoffs equal. `prepare` has to run before `process`; a unit that is inactive and
 * fully faded out leaves the block untouched.
 */
#include "DSP/units/FilterUnit.h"
#include "DSP/units/Saturation.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr float bypassBelow = 0.001f;
} // namespace

FilterUnit::FilterUnit()
{
    lfo.initialise([](float phase) { return std::sin(phase); });
    lfo.setFrequency(440.0f, true);
    envelope.setAttackTime(10.0f);
    envelope.setReleaseTime(100.0f);
}

void FilterUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto block = std::max<juce::uint32>(1, spec.maximumBlockSize);
    leftFilter.prepare({sampleRate, block, 1});
    // Serves every channel after the first, so channel c of the block is its channel c - 1. A mono
    // unit still gets one channel here.
    rightFilter.prepare({sampleRate, block, std::max<juce::uint32>(1, spec.numChannels - 1)});
    lfo.prepare({sampleRate, block, 1});
    lfo.setFrequency(lfo.getFrequency(), true);
    envelope.prepare({sampleRate, block, 1});
    wetRamp.length = int(sampleRate * 0.01);
    wetRamp.snap(0.0f);
    // No real setting is negative, so the first block after this is bound to hand both values to
    // the filters.
    lastCutoff = lastResonance = -1.0f;
}

void FilterUnit::setType(juce::dsp::StateVariableTPTFilterType type) noexcept
{
    leftFilter.setType(type);
    rightFilter.setType(type);
}

void FilterUnit::reset() noexcept
{
    leftFilter.reset();
    rightFilter.reset();
    envelope.reset();
    lfo.reset();
    wetRamp.snap(wetRamp.target);
}

void FilterUnit::process(const juce::dsp::ProcessContextReplacing<float>& context, bool active) noexcept
{
    wetRamp.setTarget(active ? 1.0f : 0.0f);
    if (restartRequested.exchange(false, std::memory_order_acquire))
        restartWetRamp();
    // Switching off does not stop the work at once: the filter runs on until the ramp has reached
    // dry, which avoids a click.
    if (!active && !wetRamp.isMoving() && wetRamp.current < bypassBelow)
        return;

    auto block = context.getOutputBlock();
    const int channels = int(block.getNumChannels());
    const int n = int(block.getNumSamples());
    const float top = float(std::min(20000.0, maxCutoff(sampleRate)));
    // Equal knob steps give equal frequency ratios: x = 0.5 gives 20 * sqrt(1000), about 632 Hz.
    const float base = 20.0f * std::pow(1000.0f, saneValue(x, 0.0f, 1.0f, 0.5f));
    const float r = 0.1f + 9.9f * saneValue(y, 0.0f, 1.0f, 0.5f);
    if (r != lastResonance)
    {
        leftFilter.setResonance(r);
        rightFilter.setResonance(r);
        lastResonance = r;
    }
    const float compensation = saneValue(resonanceCompensation, 0.0f, 1.0f, 0.5f);
    // Lowers the level into the filter as resonance rises. With r = 5.05 and a compensation of
    // 0.5, g is about 0.72; at full compensation it is 1 / sqrt(r). At r of 1 or less the formula
    // would boost, so g stays 1.
    const float g = r > 1.0f ? 1.0f - compensation * (1.0f - 1.0f / std::sqrt(r)) : 1.0f;
    const float drive = saneValue(driveGain, 0.0f, 100.0f, 1.0f);
    const float trim = saneValue(outputTrim, 0.0f, 10.0f, 1.0f);
    const float lfoAmount = saneValue(lfoDepth, -4.0f, 4.0f, 0.0f);
    const float envAmount = saneValue(envDepth, -4.0f, 4.0f, 0.0f);

    for (int i = 0; i < n; ++i)
    {
        const float l = lfo.processSample(0.0f);
        const float w = wetRamp.next();
        // The loudest channel drives the follower. The peak has to be taken before the loop below
        // overwrites these samples.
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(block.getSample(c, i)));
        const float e = envelope.processSample(0, peak);
        // Unswept (no depth of either), the cutoff is the base, as exp2(0) = 1 exactly.
        const float sweep = l * lfoAmount + e * envAmount;
        // A sweep of 0.25 raises the cutoff by one octave, a sweep of -0.25 lowers it by one.
        const float cutoff = std::clamp(sweep == 0.0f ? base : base * std::exp2(4.0f * sweep), 20.0f, top);
        // New coefficients are costly per sample, so an unswept filter sets them only when the
        // knob moves.
        if (cutoff != lastCutoff)
        {
            leftFilter.setCutoffFrequency(cutoff);
            rightFilter.setCutoffFrequency(cutoff);
            lastCutoff = cutoff;
        }
        for (int c = 0; c < channels; ++c)
        {
            float* data = block.getChannelPointer(size_t(c));
            const float v = data[i];
            // The trim acts ahead of the filter, so it also changes how hard the second
            // `rationalTanh` is driven.
            const float u = rationalTanh(g * v * drive) * trim;
            const float f =
                (c == 0 ? leftFilter.processSample(0, u) : rightFilter.processSample(c - 1, u)) * 1.4f;
            data[i] = v + (rationalTanh(f) * 0.7f - v) * w;
        }
    }
    // A filter that met a non-finite sample would hold it for ever.
    if (n > 0 && channels > 0 && !std::isfinite(block.getSample(0, n - 1)))
    {
        // The envelope goes too, since a non-finite value in it would reach the cutoff. The LFO
        // and the ramp take nothing from the signal and run on.
        leftFilter.reset();
        rightFilter.reset();
        envelope.reset();
    }
}
} // namespace quelto::dsp
