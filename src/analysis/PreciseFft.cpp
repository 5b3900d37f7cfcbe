/*
 * Computes an in-place radix-2 transform whose length is two to the power of the given order. The
 * constructor builds the twiddle and bit-reversal tables once; the transform then only reads them,
 * first reordering the data and then merging blocks of doubling length. The data must hold size()
 * values.
 */
#include "analysis/PreciseFft.h"

#include <cmath>
#include <utility>

PreciseFft::PreciseFft(int order) : n(1 << order), bitReversed(static_cast<size_t>(n))
{
    const double pi = std::acos(-1.0);
    // Each stage's twiddles back to back, so that a butterfly pass reads them in order.
    for (int length = 2; length <= n; length *= 2)
        for (int k = 0; k < length / 2; ++k)
            twiddles.push_back(std::polar(1.0, -2.0 * pi * k / length));
    // With order 3, index 1 (001) maps to 4 (100) and index 6 (110) to 3 (011).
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
    // Reversal is its own inverse, so a pair is swapped only at its smaller index; swapping at
    // both would undo it.
    for (int i = 0; i < n; ++i)
        if (const int j = bitReversed[static_cast<size_t>(i)]; i < j)
            std::swap(data[i], data[j]);
    auto* values = reinterpret_cast<double*>(data); // interleaved real and imaginary parts
    const std::complex<double>* stage = twiddles.data();
    for (int length = 2; length <= n; length *= 2)
    {
        const int half = length / 2;
        for (int start = 0; start < n; start += length)
        {
            double* even = values + 2 * start;
            double* odd = even + 2 * half;
            for (int k = 0; k < half; ++k)
            {
                const double wr = stage[k].real(), wi = stage[k].imag();
                const double tr = wr * odd[2 * k] - wi * odd[2 * k + 1];
                const double ti = wr * odd[2 * k + 1] + wi * odd[2 * k];
                odd[2 * k] = even[2 * k] - tr;
                odd[2 * k + 1] = even[2 * k + 1] - ti;
                even[2 * k] += tr;
                even[2 * k + 1] += ti;
            }
        }
        // A stage of length L has L / 2 twiddles, so this lands on the first one of the next
        // stage.
        stage += half;
    }
}
