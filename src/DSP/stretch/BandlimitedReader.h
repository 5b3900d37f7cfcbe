#pragma once

#include <array>
#include <vector>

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
    static constexpr int phases = 512;     // rows of a table of weights per sample of position

    // Builds the shared table; call once from a non-real-time thread before the first `weights`.
    static void warmUp();

    // Half the kernel's length in stream samples for reading at `speed` stream samples per output sample.
    static int halfWidth(double speed) noexcept;

    // Fills `out` with the normalised weights of the stream samples first..first + count - 1, where
    // first = floor(position) - halfWidth + 1 and count = 2 * halfWidth. Returns count.
    static int weights(double position, double speed, float* out) noexcept;
    // The same, computed from the kernel itself rather than the table of phases.
    static int directWeights(double position, double speed, float* out) noexcept;

    // The weights of one speed above 1 as a table of phases of its own, like the one that the speeds up to
    // 1 share: reading at a speed that holds then costs an interpolation between two rows instead of a
    // lookup in the kernel for every tap. It has a quarter of the shared table's rows, so that the tables
    // of all the rack's voices stay in the processor's cache together (a dozen tables of the shared size
    // read more slowly than the kernel itself); its weights lie within 2e-5 of the kernel's.
    //
    // Threads: `allocate` allocates (not real-time); the rest is real-time safe, one thread at a time.
    class SpeedTable
    {
    public:
        static constexpr int phases = 128;

        // Room for the speeds up to `maxSpeed`; faster ones are never tabled.
        void allocate(double maxSpeed);
        // Fills the table for `speed` a few rows at a time, so that no call costs much more than the one
        // before: a speed must hold from one call to the next before rows are spent on it (one that
        // glides is read from the kernel), and each call adds at most `rows` rows.
        void follow(double speed, int rows) noexcept;
        bool covers(double speed) const noexcept { return filled > phases && speed == tableSpeed; }
        // `weights` at the table's speed; only while the table `covers` it.
        int weights(double position, float* out) const noexcept;

    private:
        std::vector<float> table;
        double maxSpeed = 1.0;
        double tableSpeed = 0.0;
        int taps = 0; // of the speed in hand; 0 while it is not tabled
        int filled = 0;
    };
};
} // namespace quelto::dsp
