#include "DSP/dynamics/LevelRider.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr double attackRate = 2.0; // 1 / 0.5 s
constexpr double slowestReleaseSeconds = 2.0;
constexpr double bypassSeconds = 0.02; // return to unity when switched off
constexpr float silenceRms = 0.001f;   // below this the rider leaves the gain at unity
constexpr float snapToUnity = 0.001f;

float blockRms(const juce::dsp::AudioBlock<float>& block) noexcept
{
    double sum = 0.0;
    const auto n = block.getNumSamples();
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        const float* samples = block.getChannelPointer(c);
        for (size_t i = 0; i < n; ++i)
            sum += double(samples[i]) * samples[i];
    }
    return float(std::sqrt(sum / double(block.getNumChannels() * n)));
}
} // namespace

void LevelRider::reset(double newSampleRate) noexcept
{
    rms = 0.0f;
    gain = 1.0f;
    appliedGain = 1.0f;
    sampleRate = newSampleRate;
}

void LevelRider::process(juce::dsp::AudioBlock<float>& block, bool enabled, float targetDb, float speed,
                         bool gateActive) noexcept
{
    const auto n = block.getNumSamples();
    if (n < 1 || sampleRate <= 0.0)
        return;
    const double seconds = double(n) / sampleRate;
    if (!enabled)
    {
        if (std::abs(gain - 1.0f) <= snapToUnity)
        {
            gain = appliedGain = 1.0f;
            return;
        }
        const float a = float(1.0 - std::exp(-seconds / bypassSeconds));
        gain = (1.0f - a) * gain + a;
        ramp(block);
        return;
    }
    if (!gateActive && block.getNumChannels() > 0)
        follow(blockRms(block), seconds, targetDb, speed);
    ramp(block);
}

void LevelRider::follow(float blockLevel, double seconds, float targetDb, float speed) noexcept
{
    // A block with a sample that is no number or infinite is not measured, or the running level would
    // stay that way for good.
    if (!std::isfinite(blockLevel))
        return;
    // Speeds outside 0..1 would make the release time constant zero or negative and the gain diverge.
    const double releaseSeconds = slowestReleaseSeconds - std::clamp(double(speed), 0.0, 1.0);
    const float alpha = float(1.0 - std::exp(-attackRate * seconds));
    const float beta = float(1.0 - std::exp(-seconds / releaseSeconds));
    rms = (1.0f - alpha) * rms + alpha * blockLevel;
    const float target = targetDb <= -100.0f ? 0.0f : std::pow(10.0f, targetDb / 20.0f);
    const float desired = rms > silenceRms ? std::clamp(target / rms, 0.001f, 1.0f) : 1.0f;
    const float coefficient = desired < gain ? alpha : beta;
    gain = (1.0f - coefficient) * gain + coefficient * desired;
}

void LevelRider::ramp(juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto n = block.getNumSamples();
    const float step = (gain - appliedGain) / float(n);
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        float* samples = block.getChannelPointer(c);
        for (size_t k = 0; k < n; ++k)
            samples[k] *= appliedGain + float(k) * step;
    }
    appliedGain = gain;
}
} // namespace quelto::dsp
