#pragma once

#include <algorithm>
#include <vector>

namespace quelto::test
{
// Fundamental frequency of n samples at rate: the first autocorrelation peak within 95 % of the strongest
// one between 2000 Hz and lowestHz, refined by a parabola through its neighbours. 0 when there is none, and
// when the rate or the length leaves no lag to look at (a device that stopped reports a rate of 0).
inline double pitchOf(const float* x, int n, double rate, double lowestHz)
{
    if (!(rate >= 2000.0 && lowestHz > 0.0 && lowestHz < 2000.0))
        return 0.0;
    const int minLag = int(rate / 2000.0), maxLag = int(rate / lowestHz);
    const int span = n - maxLag - 2;
    if (maxLag <= minLag || span < 1)
        return 0.0;
    std::vector<double> r(size_t(maxLag + 2));
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < span; ++i)
            sum += double(x[i]) * x[i + lag];
        r[size_t(lag)] = sum;
    }
    const double best = *std::max_element(r.begin() + minLag, r.begin() + maxLag);
    for (int lag = minLag; lag < maxLag; ++lag)
        if (r[size_t(lag)] >= 0.95 * best && r[size_t(lag)] >= r[size_t(lag - 1)] &&
            r[size_t(lag)] >= r[size_t(lag + 1)])
            return rate / (lag + 0.5 * (r[size_t(lag - 1)] - r[size_t(lag + 1)]) /
                                     (r[size_t(lag - 1)] - 2 * r[size_t(lag)] + r[size_t(lag + 1)]));
    return 0.0;
}

inline double pitchOf(const std::vector<float>& x, double rate, double lowestHz)
{
    return pitchOf(x.data(), int(x.size()), rate, lowestHz);
}
} // namespace quelto::test
