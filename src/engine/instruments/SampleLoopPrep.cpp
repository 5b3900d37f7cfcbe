/*
 * Chooses loop points in a recorded sample and lifts a tail that is too quiet against its head.
 * findLoop turns seconds into sample positions and moves both onto nearby zero crossings. Its loop
 * start can go straight into applyTailGain, where the -1 of "no loop" clamps to 0 and leaves the
 * audio as it was.
 */
#include "engine/instruments/SampleLoopPrep.h"

namespace quelto
{
namespace
{
// A product of zero or less means a sign change between t - 1 and t, or a sample that is exactly
// zero. One channel is enough, and t must be at least 1.
bool crossesZeroBefore(const juce::AudioBuffer<float>& audio, int t)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        if (audio.getSample(c, t - 1) * audio.getSample(c, t) <= 0.0f)
            return true;
    return false;
}

// The candidate nearest to `centre` (earlier first at equal distance) with a zero crossing, else centre.
juce::int64 nearestCrossing(const juce::AudioBuffer<float>& audio, juce::int64 centre, juce::int64 radius)
{
    const juce::int64 n = audio.getNumSamples();
    const auto low = std::clamp<juce::int64>(centre - radius, 1, n - 1);
    const auto high = std::clamp<juce::int64>(centre + radius, 1, n - 1);
    if (audio.getNumChannels() == 0 || high < low)
        return centre;
    const auto candidates = high - low + 1;
    for (juce::int64 k = 0; k < candidates; ++k)
    {
        // k = 0, 1, 2, 3, 4 gives the offsets 0, -1, 1, -2, 2, so the search widens evenly around
        // the centre.
        const auto offset = (k + 1) / 2 * (k % 2 == 1 ? -1 : 1);
        const auto t = std::clamp(centre + offset, low, high);
        if (crossesZeroBefore(audio, int(t)))
            return t;
    }
    return centre;
}

double levelDb(double meanSquare)
{
    return 20.0 * std::log10(std::max(std::sqrt(meanSquare), 1e-12));
}
} // namespace

void SampleLoopPrep::findLoop(const juce::AudioBuffer<float>& audio, double sampleRate,
                              juce::int64& loopStart, juce::int64& loopEnd, double startSeconds,
                              double lengthSeconds)
{
    loopStart = loopEnd = -1;
    const juce::int64 n = audio.getNumSamples();
    const auto start = juce::int64(sampleRate * std::max(startSeconds, 0.0));
    const auto length = juce::int64(sampleRate * std::max(lengthSeconds, 0.05));
    if (n < start + length + 2048)
        return;
    const auto radius = juce::int64(sampleRate * 0.005);
    const auto s = nearestCrossing(audio, start, radius);
    // Measured from the moved start, not the requested one, so that moving the start does not
    // change the loop's length.
    const auto e = nearestCrossing(audio, s + length, radius);
    // The end may have moved up to 5 ms earlier, so a request at the 50 ms minimum can fall short
    // here and leave both points at -1.
    if (e - s >= juce::int64(sampleRate * 0.05))
    {
        loopStart = s;
        loopEnd = e;
    }
}

double SampleLoopPrep::applyTailGain(juce::AudioBuffer<float>& audio, double, juce::int64 loopStart,
                                     double maxBoostDb, double targetPeakDb, int rampSamples)
{
    const int n = audio.getNumSamples();
    const int p = int(std::clamp<juce::int64>(loopStart, 0, n));
    if (p == 0 || p == n || audio.getNumChannels() == 0 || audio.hasBeenCleared())
        return 0.0;

    double head = 0.0, tail = 0.0;
    float tailPeak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer(c);
        for (int i = 0; i < p; ++i)
            head += double(x[i]) * x[i];
        for (int i = p; i < n; ++i)
        {
            tail += double(x[i]) * x[i];
            tailPeak = std::max(tailPeak, std::abs(x[i]));
        }
    }
    const double headDb = levelDb(head / (double(p) * audio.getNumChannels()));
    const double tailDb = levelDb(tail / (double(n - p) * audio.getNumChannels()));
    if (tailPeak < 1e-6f || headDb - tailDb <= 0.5)
        return 0.0;

    // With a target of -1 dB and a tail peak of 0.1 (-20 dB) this gives 19 dB; a tail already
    // above the target gives 0.
    const double headroom = std::max(
        0.0, 20.0 * std::log10(std::max(
                        std::pow(10.0, targetPeakDb / 20.0) / std::max(double(tailPeak), 1e-9), 1e-9)));
    const double gainDb = std::min({headroom, maxBoostDb, headDb - tailDb});
    if (gainDb <= 0.5)
        return 0.0;

    const double g = std::pow(10.0, gainDb / 20.0);
    const int ramp = std::min(std::max(rampSamples, 1), n - p);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float* x = audio.getWritePointer(c);
        for (int i = p; i < n; ++i)
        {
            // The gain is 1 at the loop start, which avoids a step: g = 2 over a ramp of 4 gives
            // 1, 1.25, 1.5, 1.75, then 2.
            const int d = i - p;
            x[i] *= float(d < ramp ? 1.0 + (g - 1.0) * d / ramp : g);
        }
    }
    return gainDb;
}
} // namespace quelto
