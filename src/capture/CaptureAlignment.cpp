/*
 * Turns recorded audio into a loop on the beat grid through small stateless steps. The seam length
 * sets how much extra audio a region needs before it is cut; conditioning then clips, normalises
 * and limits the level in place. The beat position at a frame gives a phase shift, which in turn
 * is the amount for the left rotation. The tempo guess needs nothing but a duration.
 */
#include "capture/CaptureAlignment.h"

#include "DSP/units/Saturation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelto::capture
{
namespace
{
constexpr double maxSeamSeconds = 0.01;
constexpr float halfPi = 1.5707964f;
constexpr float targetRms = 0.17782794f; // -15 dBFS
constexpr float minRmsToNormalise = 0.001f;
constexpr float minNormaliseGain = 0.25f;
constexpr float maxNormaliseGain = 2.0f;
constexpr float ceilingPeak = 0.8912509f; // -1 dBFS

void softClip(juce::AudioBuffer<float>& audio) noexcept
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* data = audio.getWritePointer(channel);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            data[i] = softClipSample(data[i]);
    }
}

// Needs a count above zero, which both callers ensure. An RMS of 0.5 gets a gain of about 0.36 and
// lands on the target; 0.05 would need 3.56, is held to 2 and ends at 0.1.
void normalise(juce::AudioBuffer<float>& audio, double count) noexcept
{
    double sumOfSquares = 0.0;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* data = audio.getReadPointer(channel);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            sumOfSquares += double(data[i]) * data[i];
    }
    const auto rms = static_cast<float>(std::sqrt(sumOfSquares / count));
    if (rms > minRmsToNormalise)
        audio.applyGain(std::clamp(targetRms / rms, minNormaliseGain, maxNormaliseGain));
}

// Only ever lowers the level: a peak of 1.0 is scaled by 0.891, a quieter loop is left as it is.
float ceiling(juce::AudioBuffer<float>& audio) noexcept
{
    const float peak = peakOf(audio);
    if (peak <= ceilingPeak)
        return peak;
    audio.applyGain(ceilingPeak / peak);
    return ceilingPeak;
}

// Lower is better: 110 costs 0, 70 and 150 cost 4, 180 costs 30, and 60 costs 100.
double tempoPenalty(double t) noexcept
{
    if (t < 70.0)
        return (70.0 - t) * 10.0;
    if (t <= 150.0)
        return std::abs(t - 110.0) * 0.1;
    if (t <= 180.0)
        return t - 150.0;
    return (t - 180.0) * 10.0;
}
} // namespace

int seamCrossfadeLength(int loopLen, double sampleRate) noexcept
{
    // One second at 48 kHz gives min(24000, 480) = 480 samples, so the region to cut must hold
    // 48480.
    return std::min(loopLen / 2, static_cast<int>(sampleRate * maxSeamSeconds));
}

void cutLoopWithSeam(juce::AudioBuffer<float>& region, int loopLen, int xf)
{
    // A region that is too short is left uncut, at its old length. With xf at 0 the fade loop is
    // skipped, so nothing divides by zero.
    if (loopLen < 1 || xf < 0 || region.getNumSamples() < loopLen + xf)
        return;
    juce::AudioBuffer<float> loop(region.getNumChannels(), loopLen);
    for (int channel = 0; channel < region.getNumChannels(); ++channel)
    {
        auto* data = region.getWritePointer(channel);
        for (int k = 0; k < xf; ++k)
        {
            // The squares of the two gains add up to 1, which holds the power steady across the
            // fade. The half-sample offset keeps the angles symmetric between 0 and a quarter
            // turn.
            const float theta = (float(k) + 0.5f) / float(xf) * halfPi;
            data[loopLen + k] = data[loopLen + k] * std::cos(theta) + data[k] * std::sin(theta);
        }
        // The copy starts at xf, so the faded tail ends near sample xf - 1 and wraps to sample xf,
        // its natural successor.
        loop.copyFrom(channel, 0, data + xf, loopLen);
    }
    region = std::move(loop);
}

float softClipSample(float x) noexcept
{
    // One NaN or infinity would spoil the RMS of the whole loop, so such samples become silence
    // before the level is measured.
    if (!std::isfinite(x))
        return 0.0f;
    if (std::abs(x) <= 1.0f)
        return x;
    return quelto::dsp::rationalTanh(x);
}

float peakOf(const juce::AudioBuffer<float>& audio) noexcept
{
    float peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max(peak, audio.getMagnitude(channel, 0, audio.getNumSamples()));
    return peak;
}

float conditionPlayerLoop(juce::AudioBuffer<float>& audio) noexcept
{
    softClip(audio);
    const double count = double(audio.getNumChannels()) * audio.getNumSamples();
    if (count > 0)
        normalise(audio, count);
    return ceiling(audio);
}

float conditionBusLoop(juce::AudioBuffer<float>& audio) noexcept
{
    softClip(audio);
    // An empty buffer counts as one sample, giving an RMS of 0 and no gain instead of a division
    // by zero.
    normalise(audio, std::max(double(audio.getNumChannels()) * audio.getNumSamples(), 1.0));
    return ceiling(audio);
}

double beatAtFrame(double beatNow, uint64_t nowFrame, uint64_t frame, double bpm, double sampleRate) noexcept
{
    // The frames are unsigned, so a later frame would wrap to a huge difference. For an earlier
    // one, 24000 frames back at 120 bpm and 48 kHz turns beat 16 into 15.
    if (frame >= nowFrame || sampleRate <= 0.0)
        return beatNow;
    return beatNow + (bpm / -60.0) * double(nowFrame - frame) / sampleRate;
}

int phaseShiftSamples(double beat, double loopBeats, int loopLen) noexcept
{
    if (loopBeats <= 0.0 || loopLen < 1 || !std::isfinite(beat))
        return 0;
    double r = std::fmod(beat, loopBeats);
    // fmod keeps the sign of its input: beat -2 in a 16-beat loop gives -2, which becomes 14.
    if (r < 0.0)
        r += loopBeats;
    // A loop of 16 beats and 48000 samples that ends at beat 10 gives 6 / 16 * 48000 = 18000.
    // Ending exactly on the grid gives 48000, which the modulo turns into 0.
    const auto shift = static_cast<int64_t>((loopBeats - r) / loopBeats * loopLen);
    return static_cast<int>(shift % loopLen);
}

void rotateLeft(juce::AudioBuffer<float>& buffer, int shift)
{
    const int n = buffer.getNumSamples();
    if (shift <= 0 || shift >= n)
        return;
    if (buffer.hasBeenCleared())
        return;
    juce::AudioBuffer<float> rotated(buffer.getNumChannels(), n);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // The part from shift onwards moves to the front and the skipped head follows it: a b c d
        // with a shift of 1 becomes b c d a.
        rotated.copyFrom(channel, 0, buffer, channel, shift, n - shift);
        rotated.copyFrom(channel, n - shift, buffer, channel, 0, shift);
    }
    buffer = std::move(rotated);
}

TempoGuess detectBpmForDuration(double seconds) noexcept
{
    // Written as a negation so that NaN also returns the default guess of 120 bpm and one bar.
    if (!(seconds > 0.0))
        return {};
    // The tempo if the loop held one bar. Eight seconds give 30 bpm; 2, 4 and 8 bars give 60, 120
    // and 240, and 120 wins with a penalty of 1.
    const double base = 4.0 / seconds * 60.0;
    TempoGuess best{base, 1.0f};
    double bestScore = std::min(tempoPenalty(base), 999999.0);
    for (const float bars : {2.0f, 4.0f, 8.0f})
    {
        const double tempo = base * bars;
        if (const double score = tempoPenalty(tempo); score < bestScore)
        {
            best = {tempo, bars};
            bestScore = score;
        }
    }
    return best;
}
} // namespace quelto::capture
