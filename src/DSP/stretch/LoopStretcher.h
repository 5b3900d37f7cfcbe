#pragma once

#include "DSP/stretch/Stretcher.h"

#include <vector>

namespace quelto::dsp
{
// Plays one looped layer time-stretched onto the beat grid.
//
// The stretcher's latency is met by reading the layer ahead of the beat position; the read runs on round
// the loop's end without a reset, and the stretcher is primed once when playback starts or jumps, so the
// output is on the grid from its first sample and has no hole at the wrap.
//
// Threads: `configure` allocates (not real-time); `reset` and `render` are real-time safe, audio thread.
class LoopStretcher
{
public:
    static constexpr int frameSize = 2048;
    static constexpr int interval = 512;

    void configure(int channels, int maxBlock);
    // The next `render` primes afresh.
    void reset() noexcept;

    struct Layer
    {
        const float* const* channels = nullptr; // a mono layer is read for every output channel
        int numChannels = 0;
        int length = 0;
        bool reversed = false; // read the layer mirrored, end to start
    };

    // Renders `count` samples. `position` is the layer position (in layer samples) that the block's first
    // sample stands for, taken from the beat; `tempoRatio` is engine tempo / layer tempo; `sourceStep` is
    // layer sample rate / engine sample rate. A position that does not continue the last block's (other
    // than by wrapping round the loop) primes again.
    void render(const Layer& layer, double position, double tempoRatio, double sourceStep, float* const* out,
                int count) noexcept;

    // Layer samples read ahead of the beat position at these ratios.
    double readAhead(double tempoRatio, double sourceStep) const noexcept;

private:
    void prime(const Layer& layer, double position, double tempoRatio, double sourceStep) noexcept;
    void feed(const Layer& layer, int count, double sourceStep) noexcept;
    float read(const Layer& layer, int channel, double at) const noexcept;

    Stretcher stretcher;
    std::vector<std::vector<float>> input;
    std::vector<float> discard;
    int capacity = 0;
    bool primed = false;
    double feedPosition = 0.0; // layer position of the next sample fed to the stretcher
    double nextPosition = 0.0; // where the next block should start if playback runs on
};
} // namespace quelto::dsp
