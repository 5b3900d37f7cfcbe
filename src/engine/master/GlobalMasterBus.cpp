/*
 * Mixes one block of output in a fixed order: buses, level measurement, monitor, gain, soft
 * clipper, click. The order carries meaning: `level` sees neither the monitor nor the gain, and
 * the click is added after the clipper, so it is neither scaled by the gain nor clipped.
 */
#include "engine/master/GlobalMasterBus.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
void addShared(juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& source, int t) noexcept
{
    // Only channels and samples that both buffers have are added, so a mono source reaches the
    // first output channel alone.
    const int channels = std::min(out.getNumChannels(), source.getNumChannels());
    const int n = std::min(t, source.getNumSamples());
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::add(out.getWritePointer(c), source.getReadPointer(c), n);
}

float rmsOf(const juce::AudioBuffer<float>& buffer, int t) noexcept
{
    // Also keeps the division below away from zero.
    if (t < 1 || buffer.getNumChannels() == 0)
        return 0.0f;
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* samples = buffer.getReadPointer(c);
        for (int i = 0; i < t; ++i)
            sum += double(samples[i]) * samples[i];
    }
    return float(std::sqrt(sum / (double(buffer.getNumChannels()) * t)));
}
} // namespace

void GlobalMasterBus::process(juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& main,
                              const juce::AudioBuffer<float>& fx, const juce::AudioBuffer<float>& monitor,
                              bool monitorUsed, bool fxUsed, float gain, bool metronomeOn,
                              float metronomeLevel, ClickTrackController& click, double bpm, double beatStart,
                              double beatEnd, bool isPlaying, bool softClipEnabled, int numSamples) noexcept
{
    // A negative count stands for the whole buffer, and a larger one is cut to its length.
    const int t = numSamples < 0 ? out.getNumSamples() : std::min(numSamples, out.getNumSamples());
    if (t > 0)
        out.clear(0, t);
    addShared(out, main, t);
    if (fxUsed)
        addShared(out, fx, t);
    level = rmsOf(out, t);
    if (monitorUsed)
        addShared(out, monitor, t);
    if (gain != 1.0f && t > 0)
        out.applyGain(0, t, gain);
    clipper.process(out, softClipEnabled, t);
    click.process(out, bpm, beatStart, beatEnd, metronomeOn, isPlaying, metronomeLevel, t);
}
} // namespace quelto::dsp
