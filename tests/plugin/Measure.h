#pragma once

#include "DSP/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

// Measurements on recorded output: the numbers by which an effect is judged.
namespace quelto::test::measure
{
using Samples = std::vector<float>;
constexpr double pi = juce::MathConstants<double>::pi;

inline Samples slice(const Samples& x, double rate, double fromSeconds, double seconds)
{
    const auto from = size_t(std::clamp(fromSeconds * rate, 0.0, double(x.size())));
    const auto to = std::min(x.size(), from + size_t(seconds * rate));
    return Samples(x.begin() + long(from), x.begin() + long(to));
}

inline double rms(const Samples& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

inline bool allFinite(const Samples& x)
{
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Amplitude of the component at `hz` (Goertzel over the whole of x).
inline double amplitudeAt(const Samples& x, double hz, double rate)
{
    const double w = 2.0 * pi * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / double(x.size());
}

// The frequency of the strongest component between lo and hi, searched in `step` Hz and refined by a
// parabola through the neighbours.
inline double strongestBetween(const Samples& x, double rate, double lo, double hi, double step = 0.5)
{
    std::vector<double> a;
    for (double f = lo; f <= hi; f += step)
        a.push_back(amplitudeAt(x, f, rate));
    const auto best = size_t(std::max_element(a.begin(), a.end()) - a.begin());
    if (best == 0 || best + 1 >= a.size())
        return lo + step * double(best);
    const double l = a[best - 1], m = a[best], r = a[best + 1];
    return lo + step * (double(best) + 0.5 * (l - r) / (l - 2.0 * m + r));
}

// Normalised autocorrelation, corrected for the shrinking overlap, for lags 0..maxLag.
inline std::vector<double> autocorrelation(const Samples& x, int maxLag)
{
    const int n = int(x.size());
    int order = 1;
    while ((1 << order) < 2 * n)
        ++order;
    juce::dsp::FFT fft(order);
    const int size = fft.getSize();
    std::vector<float> data(size_t(2 * size), 0.0f);
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / std::max(n, 1);
    for (int i = 0; i < n; ++i)
        data[size_t(i)] = float(x[size_t(i)] - mean);
    fft.performRealOnlyForwardTransform(data.data());
    for (int k = 0; k < size; ++k)
    {
        const float re = data[size_t(2 * k)], im = data[size_t(2 * k + 1)];
        data[size_t(2 * k)] = re * re + im * im;
        data[size_t(2 * k + 1)] = 0.0f;
    }
    fft.performRealOnlyInverseTransform(data.data());
    std::vector<double> r(size_t(maxLag + 1), 0.0);
    const double zero = data[0];
    for (int lag = 0; lag <= maxLag && lag < n && zero > 0.0; ++lag)
        r[size_t(lag)] = data[size_t(lag)] / zero * double(n) / double(n - lag);
    return r;
}

// The lag between minLag and maxLag at which x is most like itself, refined by a parabola.
inline double periodOf(const Samples& x, int minLag, int maxLag)
{
    const auto r = autocorrelation(x, maxLag + 1);
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[size_t(lag)] > r[size_t(best)])
            best = lag;
    const double l = r[size_t(best - 1)], m = r[size_t(best)], h = r[size_t(best + 1)];
    const double bend = l - 2.0 * m + h;
    return best + (bend < 0.0 ? 0.5 * (l - h) / bend : 0.0);
}

// RMS in consecutive windows of `hop` samples: the envelope of a gate or a modulation.
inline Samples envelope(const Samples& x, int hop)
{
    Samples e;
    for (size_t i = 0; i + size_t(hop) <= x.size(); i += size_t(hop))
        e.push_back(float(rms(Samples(x.begin() + long(i), x.begin() + long(i) + hop))));
    return e;
}

// Where the echo after the sound at `at` comes: the largest magnitude between minGap and maxGap
// samples later.
inline int nextEcho(const Samples& x, int at, int minGap, int maxGap)
{
    int best = at + minGap;
    for (int i = at + minGap; i < std::min(int(x.size()), at + maxGap); ++i)
        if (std::abs(x[size_t(i)]) > std::abs(x[size_t(best)]))
            best = i;
    return best;
}

inline int loudestSample(const Samples& x)
{
    return int(
        std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
        x.begin());
}

// Decay time to -60 dB at 1 kHz of the tail that starts at `from`.
inline double decayTime(const Samples& x, double rate, int from)
{
    return signals::reverberationTime(signals::bandPass(x, 1000.0, rate), rate, size_t(from));
}

// Tones at every sixth of an octave from 40 Hz up to `top`, on whole multiples of 2 Hz so that each
// fits a whole number of times into half a second (and into an eight-second loop).
inline std::vector<double> multitoneFrequencies(double top)
{
    std::vector<double> f;
    for (int k = 0;; ++k)
    {
        const double hz = 2.0 * std::round(20.0 * std::pow(2.0, k / 6.0));
        if (hz > top)
            return f;
        f.push_back(hz);
    }
}

inline float multitone(const std::vector<double>& tones, double rate, int64_t at)
{
    double sum = 0.0;
    for (size_t k = 0; k < tones.size(); ++k)
        sum += std::sin(2.0 * pi * tones[k] * double(at) / rate + 2.4 * double(k * k));
    return float(0.02 * sum);
}

// The frequency at which the gain (on / off, per tone, in half-second windows averaged) has fallen by
// `dropDb` from its level in the pass band, searched from the pass band's side. `lowPass` says where
// the pass band is.
inline double cutoffOf(const Samples& on, const Samples& off, const std::vector<double>& tones, double rate,
                       bool lowPass, double dropDb)
{
    const auto window = size_t(rate / 2.0);
    auto level = [&](const Samples& x, double hz) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i + window <= x.size(); i += window, ++count)
            sum += amplitudeAt(Samples(x.begin() + long(i), x.begin() + long(i + window)), hz, rate);
        return sum / std::max(count, 1);
    };
    std::vector<double> gain;
    for (double hz : tones)
        gain.push_back(20.0 * std::log10(level(on, hz) / level(off, hz)));
    // The pass band's level: the three tones farthest from the cutoff.
    const double pass = lowPass
                            ? (gain[0] + gain[1] + gain[2]) / 3.0
                            : (gain[gain.size() - 1] + gain[gain.size() - 2] + gain[gain.size() - 3]) / 3.0;
    const int n = int(tones.size());
    for (int step = 1; step < n; ++step)
    {
        const int k = lowPass ? step : n - 1 - step, prev = lowPass ? k - 1 : k + 1;
        const double a = gain[size_t(prev)] - pass, b = gain[size_t(k)] - pass;
        if (b <= -dropDb && a > -dropDb)
        {
            const double t = (-dropDb - a) / (b - a);
            return std::exp(std::log(tones[size_t(prev)]) +
                            t * (std::log(tones[size_t(k)]) - std::log(tones[size_t(prev)])));
        }
    }
    return 0.0;
}

inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}
} // namespace quelto::test::measure
