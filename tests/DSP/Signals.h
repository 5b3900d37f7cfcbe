/*
 * Makes repeatable test signals and reduces recorded ones to a single number: pitch, level, decay
 * time, likeness of two channels or strength of one frequency. The functions keep no state between
 * calls. Ranges are half open, and apart from frequency those that take an end index do not check
 * it, so callers must keep it within the signal. For decay per band, a signal goes through
 * bandPass first and then to reverberationTime.
 */
#pragma once

#include <cmath>
#include <vector>

// Test signals and the measurements that judge them.
namespace signals
{
inline std::vector<float> sine(double hz, double rate, int length, float amplitude = 0.5f)
{
    std::vector<float> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        out[size_t(i)] = amplitude * float(std::sin(2.0 * M_PI * hz * i / rate));
    return out;
}

// Mean frequency from the first to the last rising zero crossing of x[from..to).
inline double frequency(const std::vector<float>& x, double rate, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // A straight line between the two samples places the crossing: -0.1 followed by 0.3
            // crosses 0.25 of a sample after the first. This lets small pitch errors be seen.
            const double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
    // Crossings enclose one period fewer than their number: three of them spanning 200 samples at
    // 48 kHz give 48000 * 2 / 200 = 480 Hz. With fewer than two the result is 0, which cents turns
    // into minus infinity, far outside a tolerance.
    return crossings < 2 ? 0.0 : rate * (crossings - 1) / (last - first);
}

inline double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// Needs `to` greater than `from`. The tiny addend keeps the logarithm finite and makes silence
// read -300 dB.
inline double rmsDb(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(to - from) + 1e-30);
}

inline bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Time in seconds for the level of x (smoothed over `window` samples) to fall by 60 dB, extrapolated from
// the straight-line fit of the decay between -5 and -25 dB below its peak after `from`.
inline double decayTime(const std::vector<float>& x, double rate, size_t from, int window = 480)
{
    std::vector<double> levels;
    for (size_t i = from; i + size_t(window) <= x.size(); i += size_t(window))
    {
        double sum = 0.0;
        for (size_t j = i; j < i + size_t(window); ++j)
            sum += double(x[j]) * x[j];
        levels.push_back(10.0 * std::log10(sum / window + 1e-30));
    }
    if (levels.empty())
        return 0.0;
    size_t peak = 0;
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i] > levels[peak])
            peak = i;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = peak; i < levels.size(); ++i)
    {
        // Early windows near the peak are skipped, and the first one more than 25 dB down ends the
        // fit, so a noise floor later on cannot flatten the slope.
        const double drop = levels[peak] - levels[i];
        if (drop < 5.0)
            continue;
        if (drop > 25.0)
            break;
        const double t = double(i) * window / rate;
        sx += t, sy += levels[i], sxx += t * t, sxy += t * levels[i];
        ++n;
    }
    if (n < 2)
        return 0.0;
    // Least-squares slope in dB per second; -20 dB/s gives 3 s. A level that does not fall gives
    // 0.
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}
} // namespace signals

namespace signals
{
// A band-pass biquad (constant peak gain), enough to look at one band of a reverb tail.
inline std::vector<float> bandPass(const std::vector<float>& x, double hz, double rate, double q = 3.0)
{
    // The passed band is about hz / q wide, with a gain of 1 at its centre. The coefficient for
    // the previous input is zero, so x1 serves just to become x2.
    const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x[i], y2 = y1, y1 = v;
        y[i] = float(v);
    }
    return y;
}

// RT60 in seconds from the backward-integrated energy of x[from..), fitted between -5 and -25 dB.
inline double reverberationTime(const std::vector<float>& x, double rate, size_t from)
{
    std::vector<double> energy(x.size() - from);
    double sum = 0.0;
    // Runs backwards, so that each entry holds the energy from its sample to the end. That curve
    // cannot rise, unlike the level of the raw tail, but it bends down near the end of the signal,
    // which must therefore outlast the fitted range.
    for (size_t i = x.size(); i-- > from;)
        energy[i - from] = (sum += double(x[i]) * x[i]);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (size_t i = 0; i < energy.size(); i += 48)
    {
        const double db = 10.0 * std::log10(energy[i] / energy[0] + 1e-30);
        if (db > -5.0 || db < -25.0)
            continue;
        const double t = double(i) / rate;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++n;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return n < 2 || slope >= 0.0 ? 0.0 : -60.0 / slope;
}

// Likeness from -1 to 1, without removing the mean. The addend makes two silent signals give 0
// instead of dividing by zero.
inline double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < to; ++i)
        ab += double(a[i]) * b[i], aa += double(a[i]) * a[i], bb += double(b[i]) * b[i];
    return ab / std::sqrt(aa * bb + 1e-30);
}

// Sums the signal against a cosine and a sine, so the phase does not matter. Over whole periods a
// sine of amplitude 0.5 reads 0.25.
inline double goertzel(const std::vector<float>& x, double hz, double rate, size_t from, size_t to)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        re += x[i] * std::cos(2.0 * M_PI * hz * double(i) / rate);
        im += x[i] * std::sin(2.0 * M_PI * hz * double(i) / rate);
    }
    return std::hypot(re, im) / double(to - from);
}

// A given seed repeats the same samples in each run; different seeds give the channels different
// noise. The unsigned arithmetic wraps by design, and the upper 24 bits, which a float holds
// exactly, are scaled to lie from -amplitude up to just below +amplitude.
inline std::vector<float> noise(int length, float amplitude, unsigned seed = 1)
{
    std::vector<float> out(static_cast<size_t>(length));
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * (float(seed >> 8) / float(1 << 24) * 2.0f - 1.0f);
    }
    return out;
}
} // namespace signals
