#pragma once

#include <array>

namespace quelto::dsp
{
// Weights of a windowed-sinc interpolator for reading a sampled stream at a fractional position and at any
// speed: the pass band narrows with speeds above 1 so that reading faster does not fold the top of the
// spectrum back down.
//
// Threads: any; the table is built once, at first use, outside any real-time path (see `warmUp`).
class BandlimitedReader
{
public:
    static constexpr int zeroCrossings = 16; // half the kernel, in samples of the pass band
    static constexpr int maxTaps = 600;
    static constexpr int resolution = 256; // kernel table points per zero crossing

    // Builds the shared table; call once from a non-real-time thread before the first `weights`.
    static void warmUp();

    // Half the kernel's length in stream samples for reading at `speed` stream samples per output sample.
    static int halfWidth(double speed) noexcept;

    // Fills `out` with the normalised weights of the stream samples first..first + count - 1, where
    // first = floor(position) - halfWidth + 1 and count = 2 * halfWidth. Returns count.
    static int weights(double position, double speed, float* out) noexcept;
    // The same, computed from the kernel itself rather than the table of phases.
    static int directWeights(double position, double speed, float* out) noexcept;
};
} // namespace quelto::dsp
