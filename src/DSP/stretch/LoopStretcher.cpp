/*
 * Turns a looped layer into tempo-matched output by resampling it into a scratch buffer and
 * passing that through the phase-vocoder stretcher. Each render compares the requested position
 * with where the last block ended and primes again if they differ. It then feeds as much input as
 * brings the feed to the read-ahead point for the next block. Two positions carry over between
 * blocks: the feed's and the expected start of the next block.
 */
#include "DSP/stretch/LoopStretcher.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr double jumpTolerance = 2.0; // layer samples: more than rounding, less than any real jump

// `fmod` keeps the sign of its input, so negative positions are lifted by one length: -3 in a loop
// of 10 becomes 7.
double wrap(double position, int length) noexcept
{
    const double n = double(length);
    const double w = std::fmod(position, n);
    return w < 0.0 ? w + n : w;
}
} // namespace

void LoopStretcher::configure(int channels, int maxBlock)
{
    stretcher.configure(channels, frameSize, interval, 4 * maxBlock);
    capacity = std::max(16384, 4 * maxBlock + 4 * frameSize);
    input.assign(size_t(channels), std::vector<float>(size_t(capacity), 0.0f));
    discard.assign(size_t(channels) * size_t(capacity), 0.0f);
    reset();
}

void LoopStretcher::reset() noexcept
{
    // `nextPosition` may stay stale, since a cleared flag forces priming whatever the position.
    primed = false;
}

double LoopStretcher::readAhead(double tempoRatio, double sourceStep) const noexcept
{
    // Output latency is scaled by the tempo ratio into fed samples, then the sum by the source
    // step into layer samples.
    return (stretcher.inputLatency() + stretcher.outputLatency() * tempoRatio) * sourceStep;
}

float LoopStretcher::read(const Layer& layer, int channel, double at) const noexcept
{
    const int n = layer.length;
    const float* x = layer.channels[std::min(channel, layer.numChannels - 1)];
    const double p = wrap(at, n);
    const int j = int(p);
    const float f = float(p - j);
    // The last sample interpolates towards the first, which keeps the loop's seam continuous.
    const int k = j + 1 == n ? 0 : j + 1;
    const float a = layer.reversed ? x[n - 1 - j] : x[j];
    const float b = layer.reversed ? x[n - 1 - k] : x[k];
    return a + (b - a) * f;
}

void LoopStretcher::feed(const Layer& layer, int count, double sourceStep) noexcept
{
    for (int c = 0; c < stretcher.getChannels(); ++c)
        for (int i = 0; i < count; ++i)
            input[size_t(c)][size_t(i)] = read(layer, c, feedPosition + i * sourceStep);
    feedPosition = wrap(feedPosition + count * sourceStep, layer.length);
}

void LoopStretcher::prime(const Layer& layer, double position, double tempoRatio, double sourceStep) noexcept
{
    stretcher.reset();
    // Feed a stretch of the layer before the read-ahead point, a frame more than the latency, and drop
    // what comes out: afterwards the output stands for `position`.
    const int primeIn =
        std::min(capacity, int(std::ceil(readAhead(tempoRatio, sourceStep) / sourceStep)) + frameSize);
    // Starting this far back leaves the feed exactly at `position` plus the read-ahead, where
    // `render` expects it.
    feedPosition = wrap(position + readAhead(tempoRatio, sourceStep) - primeIn * sourceStep, layer.length);
    feed(layer, primeIn, sourceStep);
    // The dropped output may be longer than the scratch: split it, with the input shared in proportion.
    const int channels = std::min(stretcher.getChannels(), 8);
    // At a ratio of 0.5, 4096 samples in make 8192 out; the minimum of 1 guarantees at least one
    // piece.
    const int primeOut = std::max(1, int(std::lround(primeIn / tempoRatio)));
    const int pieces = (primeOut + capacity - 1) / capacity;
    const float* in[8];
    float* out[8];
    for (int i = 0; i < pieces; ++i)
    {
        // Neighbouring pieces share their bounds, so rounding neither skips nor repeats a sample.
        const int in0 = int(int64_t(primeIn) * i / pieces), in1 = int(int64_t(primeIn) * (i + 1) / pieces);
        const int out0 = int(int64_t(primeOut) * i / pieces),
                  out1 = int(int64_t(primeOut) * (i + 1) / pieces);
        for (int c = 0; c < channels; ++c)
        {
            in[c] = input[size_t(c)].data() + in0;
            out[c] = discard.data() + size_t(c) * size_t(capacity);
        }
        stretcher.process(in, in1 - in0, out, out1 - out0);
    }
    primed = true;
}

void LoopStretcher::render(const Layer& layer, double position, double tempoRatio, double sourceStep,
                           float* const* out, int count) noexcept
{
    const int channels = std::min(stretcher.getChannels(), 8);
    if (!stretcher.isConfigured() || layer.length < 2 || layer.numChannels < 1 || count < 1)
        return;
    // Both ratios end up as divisors, so unusable values fall back to 1.
    tempoRatio = std::isfinite(tempoRatio) && tempoRatio > 0.0 ? tempoRatio : 1.0;
    sourceStep = std::isfinite(sourceStep) && sourceStep > 0.0 ? sourceStep : 1.0;
    position = wrap(position, layer.length);
    double apart = std::abs(position - nextPosition);
    // Distance is measured round the loop: with length 1000, positions 1 and 999 are 2 apart, not
    // 998.
    apart = std::min(apart, double(layer.length) - apart);
    if (!primed || apart > jumpTolerance)
        prime(layer, position, tempoRatio, sourceStep);

    // After this block the feed should stand the read-ahead beyond where the next block starts.
    const double layerPerOutput = tempoRatio * sourceStep;
    const double end = position + count * layerPerOutput + readAhead(tempoRatio, sourceStep);
    double due = end - feedPosition;
    // With length 1000, a feed at 950 and an end of 50 give -900, which becomes 100.
    due -= double(layer.length) * std::floor(due / layer.length + 0.5); // the shortest way round the loop
    // The rounding error does not build up, because the next block measures `due` from the actual
    // feed position.
    const int inCount = std::clamp(int(std::lround(due / sourceStep)), 0, capacity);
    feed(layer, inCount, sourceStep);
    const float* in[8];
    for (int c = 0; c < channels; ++c)
        in[c] = input[size_t(c)].data();
    stretcher.process(in, inCount, out, count);
    nextPosition = wrap(position + count * layerPerOutput, layer.length);
}
} // namespace quelto::dsp
