/*
 * Runs the input through two pitch-shifting voices and blends their panned sum with the dry
 * signal. `process` settles the parameters once, then cuts the block into pieces that fit the
 * buffers sized in `prepare`. Each piece is copied to `dry` first, since both voices read it and
 * the block is overwritten in place.
 */
#include "DSP/racks/ChoirUnit.h"

#include "DSP/units/LinearRamp.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
void ChoirUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    blockCapacity = std::max(2048, int(spec.maximumBlockSize));
    // At least two channels even for mono, as the stereo mix reads channels 0 and 1 of each
    // buffer.
    const int channels = std::max(2, int(spec.numChannels));
    // Each voice keeps its interval until it is changed: intervals up to an octave up read from a table.
    voice1.configure(channels, 1024, 256, blockCapacity, Stretcher::octaveUp);
    voice2.configure(channels, 1024, 256, blockCapacity, Stretcher::octaveUp);
    dry.setSize(channels, blockCapacity);
    voice1Out.setSize(channels, blockCapacity);
    voice2Out.setSize(channels, blockCapacity);
}

void ChoirUnit::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto block = context.getOutputBlock();
    // Before `prepare` the sample rate is 0, and so is `blockCapacity`, with which the loop below
    // would not advance.
    if (block.getNumSamples() == 0 || block.getNumChannels() == 0 || sampleRate <= 0.0)
        return;
    // The last good values stand in for fields that are not finite, so one bad write does not
    // disturb the sound.
    lastMix = saneValue(mix, 0.0f, 1.0f, lastMix);
    lastSpread = saneValue(spread, 0.0f, 1.0f, lastSpread);
    lastV1 = saneValue(v1Interval, -48.0f, 48.0f, lastV1);
    lastV2 = saneValue(v2Interval, -48.0f, 48.0f, lastV2);
    // With a capacity of 2048, a block of 5000 samples runs as 2048, 2048 and 904.
    for (size_t start = 0; start < block.getNumSamples(); start += size_t(blockCapacity))
    {
        auto piece = block.getSubBlock(start, std::min(size_t(blockCapacity), block.getNumSamples() - start));
        processPiece(piece);
    }
}

void ChoirUnit::runVoice(Stretcher& voice, float semitones, juce::AudioBuffer<float>& out, int n) noexcept
{
    // Semitones become a frequency ratio: 12 gives 2, 7 gives about 1.498 and -12 gives 0.5.
    voice.setTransposeFactor(std::exp2(semitones / 12.0f));
    const float* in[8];
    float* o[8];
    for (int c = 0; c < std::min(voice.getChannels(), 8); ++c)
    {
        in[c] = dry.getReadPointer(c);
        o[c] = out.getWritePointer(c);
    }
    voice.process(in, n, o, n);
}

void ChoirUnit::processPiece(juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = int(block.getNumSamples());
    const int channels = int(block.getNumChannels());
    for (int c = 0; c < dry.getNumChannels(); ++c)
    {
        // Channels the block lacks repeat its last one, so a mono input feeds both channels of the
        // voices.
        const float* source = block.getChannelPointer(size_t(std::min(c, channels - 1)));
        std::copy(source, source + n, dry.getWritePointer(c));
    }
    runVoice(voice1, lastV1, voice1Out, n);
    runVoice(voice2, lastV2, voice2Out, n);

    const float quarterPi = juce::MathConstants<float>::pi / 4.0f;
    // Spread 0 puts both angles at pi/4, so each voice reaches both sides at about 0.707. Spread 1
    // gives 0 and pi/2: voice 1 fully left, voice 2 fully right. As cosine and sine squared add up
    // to 1, a voice keeps its power wherever it is placed.
    const float theta1 = (1.0f - lastSpread) * quarterPi, theta2 = (1.0f + lastSpread) * quarterPi;
    // The voices' places in the stereo field hold for the whole piece.
    const float left1 = std::cos(theta1), left2 = std::cos(theta2);
    const float right1 = std::sin(theta1), right2 = std::sin(theta2);
    for (int i = 0; i < n; ++i)
    {
        if (channels >= 2)
        {
            // Each voice is folded to mono before panning, so its place depends on the angle
            // alone.
            const float v1 = 0.5f * (voice1Out.getSample(0, i) + voice1Out.getSample(1, i));
            const float v2 = 0.5f * (voice2Out.getSample(0, i) + voice2Out.getSample(1, i));
            const float dl = dry.getSample(0, i), dr = dry.getSample(1, i);
            // A crossfade: mix 0 leaves the dry sample, mix 1 leaves only the voices.
            block.setSample(0, i, dl + (v1 * left1 + v2 * left2 - dl) * lastMix);
            block.setSample(1, i, dr + (v1 * right1 + v2 * right2 - dr) * lastMix);
        }
        else
        {
            const float d = dry.getSample(0, i);
            // With one output channel there is nothing to pan, so the voices are averaged and the
            // spread has no effect.
            const float v = 0.5f * (voice1Out.getSample(0, i) + voice2Out.getSample(0, i));
            block.setSample(0, i, d + (v - d) * lastMix);
        }
    }
}
} // namespace quelto::dsp
