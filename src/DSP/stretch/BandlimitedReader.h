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
    // The stream samples from first on (`samples` points at the one at first) summed with the weights that
    // `weights` gives at a speed up to 1, as `dotProduct` sums them, without storing the weights.
    static float readUpToSpeedOne(double position, const float* samples) noexcept;

    // The products of `weights` and `samples` summed in four running sums, taken in that order by every
    // read of this class, so that the compiler may keep them in vector lanes.
    static float dotProduct(const float* weights, const float* samples, int count) noexcept
    {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            s0 += weights[i] * samples[i];
            s1 += weights[i + 1] * samples[i + 1];
            s2 += weights[i + 2] * samples[i + 2];
            s3 += weights[i + 3] * samples[i + 3];
        }
        for (; i < count; ++i)
            s0 += weights[i] * samples[i];
        return (s0 + s1) + (s2 + s3);
    }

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
        // The samples summed with those weights, as `readUpToSpeedOne` does.
        float read(double position, const float* samples) const noexcept;

    private:
        std::vector<float> table;
        double maxSpeed = 1.0;
        double tableSpeed = 0.0;
        int taps = 0; // of the speed in hand; 0 while it is not tabled
        int filled = 0;
    };
};
} // namespace quelto::dsp
