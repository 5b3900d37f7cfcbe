#include "analysis/PreciseFft.h"

#include <cmath>
#include <utility>

PreciseFft::PreciseFft(int order)
    : n(1 << order), twiddles(static_cast<size_t>(n / 2)), bitReversed(static_cast<size_t>(n))
{
    const double pi = std::acos(-1.0);
    for (int k = 0; k < n / 2; ++k)
        twiddles[static_cast<size_t>(k)] = std::polar(1.0, -2.0 * pi * k / n);
    for (int i = 0; i < n; ++i)
    {
        int reversed = 0;
        for (int bit = 0; bit < order; ++bit)
            reversed |= ((i >> bit) & 1) << (order - 1 - bit);
        bitReversed[static_cast<size_t>(i)] = reversed;
    }
}

void PreciseFft::forward(std::complex<double>* data) const noexcept
{
    for (int i = 0; i < n; ++i)
        if (const int j = bitReversed[static_cast<size_t>(i)]; i < j)
            std::swap(data[i], data[j]);
    for (int length = 2; length <= n; length *= 2)
    {
        const int half = length / 2;
        const int stride = n / length;
        for (int start = 0; start < n; start += length)
            for (int k = 0; k < half; ++k)
            {
                const auto w = twiddles[static_cast<size_t>(k * stride)];
                const auto odd = data[start + k + half];
                const std::complex<double> t(w.real() * odd.real() - w.imag() * odd.imag(),
                                             w.real() * odd.imag() + w.imag() * odd.real());
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
    }
}
