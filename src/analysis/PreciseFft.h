#pragma once

#include <complex>
#include <vector>

// A radix-2 complex transform in double precision, for the network's front end. A single-precision
// transform leaves rounding noise about 130 dB below the peak in every bin, which is above the map's log
// floor for clean sounds; the trainer's transform has none, so the maps would differ where they are quiet.
class PreciseFft
{
public:
    explicit PreciseFft(int order);

    int size() const noexcept { return n; }
    // Forward, unnormalised, in place. Allocates nothing.
    void forward(std::complex<double>* data) const noexcept;

private:
    int n;
    std::vector<std::complex<double>> twiddles; // per stage of length L: e^(-2 pi i k / L), k < L / 2
    std::vector<int> bitReversed;
};
