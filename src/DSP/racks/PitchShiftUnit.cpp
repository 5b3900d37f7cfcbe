/*
 * Shifts pitch and formants through a stretcher that is given equal input and output lengths, then
 * mixes the result with a dry copy. `process` updates the ramp target and the factors and cuts the
 * block into pieces of at most the prepared size, which `processPiece` shifts and mixes. The ramp
 * moves on per sample, so a fade runs across the joins.
 */
#include "DSP/racks/PitchShiftUnit.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
void PitchShiftUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    blockSize = std::max<int>(1, int(spec.maximumBlockSize));
    const int channels = std::max<int>(1, int(spec.numChannels));
    stretcher.configure(channels, 1024, 256, blockSize, Stretcher::octaveUp); // the shift holds until changed
    // The first half of each channel holds the dry input; the second half takes stretcher output
    // for which the block has no channel.
    dry.setSize(channels, 2 * blockSize);
    wetRamp.length = int(sampleRate * 0.05);
    // The stretcher starts afresh: hand it the factors again.
    lastPitch = lastFormant = -1000.0f;
}

void PitchShiftUnit::process(const juce::dsp::ProcessContextReplacing<float>& context, bool active) noexcept
{
    wetRamp.setTarget(active ? 1.0f : 0.0f);
    if (!active && !wetRamp.isMoving() && wetRamp.current < 0.001f)
        return;
    if (!stretcher.isConfigured())
        return;
    // The start value -1000 lies outside the range and marks that no pitch has been set, so the
    // fallback is then 0 instead of the last pitch.
    const float p =
        saneValue(pitch, -semitoneRange, semitoneRange, lastPitch < -semitoneRange ? 0.0f : lastPitch);
    if (p != lastPitch)
    {
        lastPitch = p;
        // Twelve semitones give a factor of 2, minus twelve 0.5.
        stretcher.setTransposeFactor(std::exp2(p / 12.0f));
    }
    const float f =
        saneValue(formant, -semitoneRange, semitoneRange, lastFormant < -semitoneRange ? 0.0f : lastFormant);
    if (f != lastFormant)
    {
        lastFormant = f;
        stretcher.setFormantFactor(std::exp2(f / 12.0f));
    }
    lastMix = saneValue(mix, 0.0f, 1.0f, lastMix);

    auto block = context.getOutputBlock();
    for (size_t start = 0; start < block.getNumSamples(); start += size_t(blockSize))
    {
        auto piece = block.getSubBlock(start, std::min(size_t(blockSize), block.getNumSamples() - start));
        processPiece(piece);
    }
}

void PitchShiftUnit::processPiece(juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = int(block.getNumSamples());
    const int channels = std::min(int(block.getNumChannels()), stretcher.getChannels());
    if (channels == 0)
        return;
    const float* in[8];
    float* out[8];
    for (int c = 0; c < std::min(stretcher.getChannels(), 8); ++c)
    {
        // A mono block in a stereo stretcher feeds channel 0 to both inputs.
        const int source = std::min(c, channels - 1);
        if (c < channels)
            std::copy(block.getChannelPointer(size_t(c)), block.getChannelPointer(size_t(c)) + n,
                      dry.getWritePointer(c));
        in[c] = dry.getReadPointer(source);
        out[c] = c < channels ? block.getChannelPointer(size_t(c)) : dry.getWritePointer(c) + blockSize;
    }
    stretcher.process(in, n, out, n);
    for (int i = 0; i < n; ++i)
    {
        // The ramp advances once per frame, outside the channel loop, so the channels share one
        // weight.
        const float w = wetRamp.next() * lastMix;
        for (int c = 0; c < channels; ++c)
        {
            float* data = block.getChannelPointer(size_t(c));
            const float d = dry.getSample(c, i);
            data[i] = d + (data[i] - d) * w;
        }
    }
}
} // namespace quelto::dsp
