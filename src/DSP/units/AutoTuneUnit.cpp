#include "DSP/units/AutoTuneUnit.h"

#include "DSP/units/LinearRamp.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr int hop = 128; // samples between pitch estimates
// The retune speed says how far the correction glides in this time: 99 % of the way at full speed.
constexpr double glideSeconds = 0.01;
} // namespace

void AutoTuneUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    blockSize = std::max<int>(1, int(spec.maximumBlockSize));
    detector.prepare(sampleRate, blockSize);
    const int channels = std::max<int>(1, int(spec.numChannels));
    stretcher.configure(channels, 1024, 256, blockSize);
    dry.setSize(channels, blockSize);
    wet.setSize(channels, blockSize);
}

void AutoTuneUnit::setNoteTable(std::vector<float> frequencies)
{
    std::sort(frequencies.begin(), frequencies.end());
    noteTable = std::move(frequencies);
}

void AutoTuneUnit::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto block = context.getOutputBlock();
    if (block.getNumSamples() == 0 || block.getNumChannels() == 0 || !stretcher.isConfigured())
        return;
    // Blocks longer than prepared run in pieces rather than growing the buffers here.
    for (size_t start = 0; start < block.getNumSamples(); start += size_t(blockSize))
    {
        auto piece = block.getSubBlock(start, std::min(size_t(blockSize), block.getNumSamples() - start));
        processPiece(piece);
    }
}

float AutoTuneUnit::detect(const float* channel0, int n) noexcept
{
    // An estimate falls due every `hop` samples, and the block goes by the latest that finds a pitch. So
    // the block is pushed first and its estimates are made from the latest back, each over the window as
    // it stood when it fell due, until one finds a pitch: the earlier ones would have been overruled.
    int firstDue = -1, due = 0;
    for (int i = 0; i < n; ++i)
    {
        detector.push(channel0[i]);
        if (detector.hopCounter++ > hop - 2)
        {
            detector.hopCounter = 0;
            firstDue = due++ == 0 ? i : firstDue;
        }
    }
    // A block too short for an estimate to fall due goes by the last one, as a longer block would have.
    if (due == 0)
        return detector.lastPitch > 0.0f ? detector.lastPitch : -1.0f;
    float pitch = -1.0f;
    for (int k = due - 1; k >= 0 && pitch <= 0.0f; --k)
    {
        const float estimate = detector.calculatePitch(n - 1 - (firstDue + k * hop));
        if (k == due - 1)
            detector.lastPitch = estimate;
        pitch = estimate > 0.0f ? estimate : pitch;
    }
    return pitch;
}

float AutoTuneUnit::targetRatio(float pitch) const noexcept
{
    if (pitch <= 0.0f || noteTable.empty())
        return 1.0f;
    const auto above = std::lower_bound(noteTable.begin(), noteTable.end(), pitch);
    float target;
    if (above == noteTable.begin())
        target = *above;
    else if (above == noteTable.end())
        target = noteTable.back();
    else
    {
        const float lo = *(above - 1), hi = *above;
        target = std::abs(std::log2(pitch / lo)) < std::abs(std::log2(hi / pitch)) ? lo : hi;
    }
    const float ratio = target / pitch;
    const float deadBandCents = saneValue(humanize, 0.0f, 1.0f, 0.0f) * 50.0f;
    return std::abs(1200.0f * std::log2(ratio)) <= deadBandCents ? 1.0f : ratio;
}

void AutoTuneUnit::processPiece(juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = int(block.getNumSamples());
    const int channels = std::min(int(block.getNumChannels()), dry.getNumChannels());
    for (int c = 0; c < channels; ++c)
        std::copy(block.getChannelPointer(size_t(c)), block.getChannelPointer(size_t(c)) + n,
                  dry.getWritePointer(c));

    const float ratio = targetRatio(detect(dry.getReadPointer(0), n));
    // The share of the way still to go after this piece, the same glide in time at every block size.
    const double kept = 1.0 - 0.99 * saneValue(retuneSpeed, 0.0f, 1.0f, 1.0f);
    const auto a = float(std::pow(kept, n / (glideSeconds * sampleRate)));
    currentRatio = currentRatio * a + ratio * (1.0f - a);
    if (!std::isfinite(currentRatio))
        currentRatio = 1.0f;

    stretcher.setTransposeFactor(currentRatio);
    const float* in[8];
    float* out[8];
    const int stretcherChannels = std::min(stretcher.getChannels(), 8);
    for (int c = 0; c < stretcherChannels; ++c)
    {
        in[c] = dry.getReadPointer(std::min(c, channels - 1));
        out[c] = wet.getWritePointer(c);
    }
    stretcher.process(in, n, out, n);

    const float mix = saneValue(blend, 0.0f, 1.0f, 1.0f);
    for (int c = 0; c < channels; ++c)
    {
        float* data = block.getChannelPointer(size_t(c));
        const float* d = dry.getReadPointer(c);
        const float* w = wet.getReadPointer(c);
        for (int i = 0; i < n; ++i)
            data[i] = d[i] + (w[i] - d[i]) * mix;
    }
}
} // namespace quelto::dsp
