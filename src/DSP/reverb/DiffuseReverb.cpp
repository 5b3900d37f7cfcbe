/*
 * Translates `juce::Reverb` parameters into the values of two reverb channels and runs audio
 * through them in place. Values reach both channels alike through `set`, which also keeps the
 * normalised number that `process` reads for the cross mix. Each batch of `set` calls ends with
 * `updateLines` on both channels. Stereo uses the two channels side by side, mono only the right
 * one.
 */
#include "DSP/reverb/DiffuseReverb.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
// The channel's values at construction, by parameter number.
constexpr std::array<double, diffuse::parameterCount> startValues{
    0, 0,  0, 0,  20, 400,  -30, -30, -30, 0, 1, 0, 0,  10,  0,   1,   10,  0, 0, 0, 0, 1, 0,
    1, 20, 0, 10, 0,  0.05, 0,   0,   0,   0, 0, 0, 20, 400, 400, -20, -20, 0, 0, 0, 0, 0};

double clampUnit(double v, double belowZero) noexcept
{
    return v < 0.0 ? belowZero : std::min(v, 1.0);
}

// A gain as a normalised level: -30 dB and below give 0, 0 dB gives 1.
double levelOf(double gain) noexcept
{
    // The floor of 0.001 keeps the logarithm finite at zero gain and, at -60 dB, does not alter
    // the result. A gain of 0.5 is about -6 dB and gives 0.8.
    return std::clamp((20.0 * std::log10(std::max(gain, 0.001)) + 30.0) / 30.0, 0.0, 1.0);
}
} // namespace

DiffuseReverb::DiffuseReverb()
{
    initDefaultParameters();
}

void DiffuseReverb::setSamplerate(int rate)
{
    samplerate = rate > 0 ? rate : 48000;
    left.setSamplerate(samplerate);
    right.setSamplerate(samplerate);
}

void DiffuseReverb::clear() noexcept
{
    left.clearBuffers();
    right.clearBuffers();
}

void DiffuseReverb::set(int index, double normalisedValue, double value) noexcept
{
    normalized[size_t(index)] = normalisedValue;
    left.setParameter(index, value);
    right.setParameter(index, value);
}

void DiffuseReverb::initDefaultParameters() noexcept
{
    // The table fills every parameter first; the calls after the loop replace some of those
    // values, so they must stay behind it.
    for (int i = 0; i < diffuse::parameterCount; ++i)
        set(i, 0.0, startValues[size_t(i)]);
    using namespace diffuse;
    set(InputGain, 1, 1);
    set(LateDiffusionEnabled, 1, 1);
    set(LateDiffusionStages, 0.7, 6);
    set(LateDiffusionDelay, 0.5, 55);
    set(LateDiffusionFeedback, 0.5, 0.5);
    set(LineCount, 0.8, 10);
    set(LineModAmount, 0.3, 0.75);
    set(LineModRate, 0.4, 0.26816028356552124);
    set(LateDiffusionModAmount, 0.3, 0.75);
    set(LateDiffusionModRate, 0.4, 0.26816028356552124);
    set(TapEnabled, 0, 0);
    set(LineSeed, 0.5, 499);
    set(DiffusionSeed, 0.5, 499);
    left.updateLines();
    right.updateLines();
}

void DiffuseReverb::setParameters(const juce::Reverb::Parameters& p) noexcept
{
    using namespace diffuse;
    // Line size and decay both grow exponentially with size: 0 gives 20 ms and 0.05 s, 0.5 about
    // 109 ms and 1.89 s, and 1 gives 1000 ms and 60 s.
    const double size = clampUnit(p.roomSize, 0.0);
    set(LineSizeMs, size, 20.0 + 980.0 * (std::pow(10.0, 2.0 * size) - 1.0) / 99.0);
    set(LineDecaySeconds, size, 0.05 + 59.95 * (std::pow(10.0, 3.0 * size) - 1.0) / 999.0);
    const double cross = p.width < 0.0f ? 1.0 : 1.0 - clampUnit(p.width, 0.0);
    set(CrossMix, cross, cross);
    const double wet = clampUnit(p.wetLevel, 0.0);
    // Cosine and sine keep the summed power of dry and wet constant. At wet 0.5 both gains are
    // 0.707, or -3 dB, which is level 0.9.
    const double dryLevel = levelOf(std::cos(wet * M_PI / 2.0));
    const double wetLevel = levelOf(std::sin(wet * M_PI / 2.0));
    set(DryOutDb, dryLevel, 30.0 * dryLevel - 30.0);
    set(EarlyOutDb, 0.8 * wetLevel, 30.0 * 0.8 * wetLevel - 30.0);
    set(MainOutDb, wetLevel, 30.0 * wetLevel - 30.0);
    set(LowPassEnabled, 1, 1);
    // The cutoff falls as damping rises: 0 gives 20000 Hz, 0.5 gives 4320 Hz and 1 gives 400 Hz.
    const double dn = p.damping < 0.0f ? 1.0 : 1.0 - clampUnit(p.damping, 0.0);
    set(LowPassHz, dn, 400.0 + 19600.0 * (std::pow(2.0, 4.0 * dn) - 1.0) / 15.0);
    // Has to follow the size step, whose decay it overrides. The next call without freeze writes
    // the decay from size again, so nothing needs restoring.
    if (p.freezeMode > 0.5f)
        set(LineDecaySeconds, 1.0, 60.0);
    left.updateLines();
    right.updateLines();
}

void DiffuseReverb::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto block = context.getOutputBlock();
    const int channels = int(block.getNumChannels());
    const int length = int(block.getNumSamples());
    if (channels < 1)
        return;
    // The member buffers hold one chunk, so 2500 samples go as 1024, 1024 and 452.
    for (int start = 0; start < length; start += chunk)
    {
        const int n = std::min(chunk, length - start);
        if (channels >= 2)
        {
            float* l = block.getChannelPointer(0) + start;
            float* r = block.getChannelPointer(1) + start;
            // Width 1 keeps the channels apart; width 0 feeds both the mid signal.
            const float c = float(normalized[diffuse::CrossMix] * 0.5);
            for (int i = 0; i < n; ++i)
            {
                // Both mixes go to buffers because each needs the two untouched inputs. A cross of
                // 0.5 gives c = 0.25, so left receives 0.75 of itself and 0.25 of right.
                bufferLeft[size_t(i)] = l[i] * (1.0f - c) + r[i] * c;
                bufferRight[size_t(i)] = r[i] * (1.0f - c) + l[i] * c;
            }
            left.process(bufferLeft.data(), bufferLeft.data(), n);
            right.process(bufferRight.data(), bufferRight.data(), n);
            std::copy(bufferLeft.begin(), bufferLeft.begin() + n, l);
            std::copy(bufferRight.begin(), bufferRight.begin() + n, r);
        }
        else
        {
            // With one input there is nothing to cross-mix, and the left channel's state stands
            // still.
            float* m = block.getChannelPointer(0) + start;
            std::copy(m, m + n, bufferRight.begin());
            right.process(bufferRight.data(), bufferRight.data(), n);
            std::copy(bufferRight.begin(), bufferRight.begin() + n, m);
        }
    }
}
} // namespace quelto::dsp
