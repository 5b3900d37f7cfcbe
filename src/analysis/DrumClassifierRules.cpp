// The cascade's decision: threshold predicates on the measurements, first match wins.

#include "analysis/DrumClassifier.h"

#include "core/Riff.h"

#include <algorithm>
#include <cmath>

namespace
{
using quelto::InstrumentCategory;

constexpr double shortestLayerSeconds = 0.1;

// The first three tests feed the later ones; decide reads just isBass, drumsLow and drumsHigh.
struct Predicates
{
    bool kickLike, busy, gated, isBass, drumsLow, drumsHigh;
};

// The order of assignment matters: isBass uses the three percussive tests, and drumsLow uses
// isBass. A NaN measurement fails whichever comparison reads it.
Predicates evaluate(const DrumClassifierFeatures& f)
{
    const float r = f.onsetsPerSec, t = f.durationSec, fl = f.flatness, l = f.lowBandRatio, c = f.centroidHz;
    const float k = f.crestDb, a = f.attackMs, d = f.duty, s = f.f0Stability, dr = f.f0Drift,
                h = f.harmonicRatio;
    Predicates p{};
    // An attack of up to 12 ms passes whatever s is, while one of 12 to 24 ms also needs s at most
    // 3.5: 18 ms passes with s = 3 and fails with s = 5.
    p.kickLike = l >= 0.95f && c <= 150.0f && k <= 26.0f && (a <= 12.0f || (a <= 24.0f && s <= 3.5f));
    p.busy = r >= 4.0f && (a <= 23.0f || d <= 0.95f) && k >= 16.5f;
    p.gated = r > 0.0f && d <= 0.5f && a <= 24.0f;
    const bool bassBand = t > 1.2f && c >= 40.0f && c <= 700.0f;
    const bool bassRhythmic =
        bassBand && r >= 3.5f && l > 0.25f && k < 18.0f && fl < 0.11f && !p.kickLike && !p.busy && !p.gated;
    // Unlike bassRhythmic, this test does not exclude gated layers: with d = 0.45 and a = 20 both
    // can hold, and isBass then keeps the layer out of drumsLow.
    const bool bassTonal = bassBand && k <= 20.0f && d >= 0.4f && d <= 0.95f && s <= 12.0f && dr <= 3.0f &&
                           a <= 23.0f && l >= 0.25f && h >= 0.6f;
    p.isBass = bassRhythmic || bassTonal;
    // A layer of 1.2 s or less is outside bassBand, so below 1000 Hz an l above 0.001 is enough to
    // make it drums.
    p.drumsLow = c < 1000.0f && !p.isBass && (l > 0.001f || p.gated) &&
                 (fl > 0.1f || t <= 1.2f || p.kickLike || p.busy || p.gated || (k > 10.0f && r <= 2.6f));
    // isBass needs no check here, as it stops at 700 Hz. A centroid of exactly 1000 Hz meets
    // neither drum test and ends up as Other.
    p.drumsHigh =
        c > 1000.0f && (k > 12.0f || p.gated) &&
        ((r >= 3.0f && fl > 0.1f) || (k > 14.0f && r <= 2.6f) || (fl > 0.1f && t <= 1.2f) || p.gated);
    return p;
}

// Only the upper bound is applied: a poor match may score below zero.
float confidenceFor(InstrumentCategory category, const DrumClassifierFeatures& f)
{
    float base = 0.0f, secondary = 0.0f;
    switch (category)
    {
    case InstrumentCategory::Drums:
        base = 0.5f + 0.3f * std::min(f.onsetsPerSec / 10.0f, 1.0f);
        secondary = std::min(f.lowBandRatio / 0.3f, 1.0f);
        break;
    case InstrumentCategory::Bass:
        // Peaks at 0.8 for 500 Hz. A 100 Hz centroid gives 0.5 + 0.3 * (1 - 2) = 0.2.
        base = 0.5f + 0.3f * (1.0f - std::abs(f.centroidHz - 500.0f) / 200.0f);
        secondary = 1.0f - f.crestDb / 14.0f;
        break;
    default:
        base = 0.5f + 0.3f * std::min(f.centroidHz / 2000.0f, 1.0f);
        // A low-band ratio of 0.6 gives 1 - 4 = -3, which takes 0.6 off the base.
        secondary = 1.0f - f.lowBandRatio / 0.15f;
        break;
    }
    return std::min(1.0f, base + 0.2f * secondary);
}
} // namespace

DrumClassifierResult DrumClassifier::classify(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    DrumClassifierResult result;
    result.category = static_cast<uint8_t>(InstrumentCategory::Other);
    const int n = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
    // An unprepared rate cannot be measured; such a layer counts as too short.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return result;
    const auto seconds = static_cast<float>(n / sampleRate);
    if (seconds < shortestLayerSeconds)
        return result;

    // Non-finite samples are taken as silence: they would poison every sum and the median selections.
    mono.resize(static_cast<size_t>(n));
    const float* in = buffer.getReadPointer(0);
    std::transform(in, in + n, mono.begin(), [](float x) { return std::isfinite(x) ? x : 0.0f; });
    const float* x = mono.data();

    // Has to run before the onset, spectral and harmonic steps, which are given no samples of
    // their own.
    buildSpectrogram(x, n);
    const auto onsets = n >= minOnsetSamples ? onsetsFromSpectrogram(sampleRate) : std::vector<float>{};
    auto& f = result.features;
    // Replaces the whole feature struct, so it must come before the single fields are filled in.
    f = spectralFromSpectrogram(sampleRate);
    f.onsetCount = static_cast<int32_t>(onsets.size());
    f.durationSec = seconds;
    f.onsetsPerSec = static_cast<float>(onsets.size()) / seconds;
    f.crestDb = computeCrestFactor(x, n);
    computeTemporalFeatures(x, n, sampleRate, onsets, f);
    // The zero given to a short layer rules out bassTonal, which needs at least 0.6.
    f.harmonicRatio = n >= minHarmonicSamples ? harmonicFromSpectrogram() : 0.0f;
    return decide(f);
}

DrumClassifierResult DrumClassifier::decide(const DrumClassifierFeatures& features)
{
    const auto p = evaluate(features);
    const auto category = (p.drumsLow || p.drumsHigh) ? InstrumentCategory::Drums
                          : p.isBass                  ? InstrumentCategory::Bass
                                                      : InstrumentCategory::Other;
    DrumClassifierResult result;
    result.category = static_cast<uint8_t>(category);
    result.confidence = confidenceFor(category, features);
    result.features = features;
    return result;
}
