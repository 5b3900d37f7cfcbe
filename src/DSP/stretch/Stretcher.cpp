#include "DSP/stretch/Stretcher.h"

#include "DSP/stretch/BandlimitedReader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quelto::dsp
{
namespace
{
constexpr double twoPi = 2.0 * M_PI;
constexpr float peakFloor = 1e-4f;      // of the frame's largest magnitude (-80 dB)
constexpr float maxFormantGain = 10.0f; // 20 dB: keeps spectral valleys from being lifted into noise
constexpr double driftCorrection = 0.1; // share of the analysis drift removed per chunk

int nextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

float wrapPhase(double phase) noexcept
{
    return float(phase - twoPi * std::floor((phase + M_PI) / twoPi));
}

float clampFactor(float factor) noexcept
{
    return std::clamp(factor, Stretcher::minTranspose, Stretcher::maxTranspose);
}
} // namespace

Stretcher::Stretcher() = default;
Stretcher::~Stretcher() = default;

void Stretcher::configure(int channels, int newFrameSize, int interval, int maxBlock)
{
    if (channels < 1 || newFrameSize < 64 || (newFrameSize & (newFrameSize - 1)) != 0)
        throw std::invalid_argument("Stretcher: needs a channel and a power-of-two frame of at least 64");
    BandlimitedReader::warmUp();
    numChannels = channels;
    frameSize = newFrameSize;
    hop = std::clamp(interval, 1, frameSize / 2);
    lag = frameSize / 8;
    bins = frameSize / 2 + 1;
    fft = std::make_unique<RealFft>(frameSize);

    const int inputCapacity = nextPowerOfTwo(3 * frameSize + 4 * std::max(1, maxBlock));
    const int producedCapacity =
        nextPowerOfTwo(int(chunk * maxTranspose) + BandlimitedReader::maxTaps * 2 + 2 * frameSize + hop);
    inputMask = inputCapacity - 1;
    producedMask = producedCapacity - 1;
    readerStart = BandlimitedReader::maxTaps / 2 + 2;
    readerLead = BandlimitedReader::halfWidth(1.0) + 1;

    channelState.assign(size_t(channels), {});
    for (auto& c : channelState)
    {
        c.input.assign(size_t(inputCapacity), 0.0f);
        c.produced.assign(size_t(producedCapacity), 0.0f);
        c.overlap.assign(size_t(frameSize), 0.0f);
        c.synthPhase.assign(size_t(bins), 0.0f);
    }
    window.resize(size_t(frameSize));
    for (int n = 0; n < frameSize; ++n)
        window[size_t(n)] = float(0.5 - 0.5 * std::cos(twoPi * n / frameSize));
    // Analysis and synthesis both use the window: normalise the overlap of its square at this hop.
    double sum = 0.0;
    for (int n = 0; n < frameSize; ++n)
        for (int m = n % hop; m < frameSize; m += hop)
            sum += double(window[size_t(m)]) * window[size_t(m)];
    overlapGain = float(1.0 / (sum / frameSize) / frameSize);

    for (auto* v : {&magnitude, &phase, &frequency, &envelope})
        v->assign(size_t(bins), 0.0f);
    peakOf.assign(size_t(bins), 0);
    readerWeights.assign(size_t(BandlimitedReader::maxTaps + 2), 0.0f);
    reset();
}

void Stretcher::reset() noexcept
{
    for (auto& c : channelState)
    {
        std::fill(c.input.begin(), c.input.end(), 0.0f);
        std::fill(c.produced.begin(), c.produced.end(), 0.0f);
        std::fill(c.overlap.begin(), c.overlap.end(), 0.0f);
        std::fill(c.synthPhase.begin(), c.synthPhase.end(), 0.0f);
    }
    written = 0;
    readPosition = readerStart;
    producedEnd = readerStart + readerLead;
    analysisCentre = -inputLatency();
}

void Stretcher::setTransposeFactor(float factor) noexcept
{
    if (std::isfinite(factor))
        transpose = clampFactor(factor);
}

void Stretcher::setFormantFactor(float factor) noexcept
{
    if (!std::isfinite(factor))
        return;
    formant = clampFactor(factor);
    formantHeld = true;
}

int Stretcher::outputLatency() const noexcept
{
    return int(std::lround((readerLead + frameSize / 2) / double(transpose)));
}

void Stretcher::process(const float* const* input, int inputCount, float* const* output,
                        int outputCount) noexcept
{
    inputCount = std::max(0, inputCount);
    outputCount = std::max(0, outputCount);
    if (!isConfigured())
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill(output[c], output[c] + outputCount, 0.0f);
        return;
    }
    // The vocoder's own stretch: the reader plays its output `transpose` times faster.
    const double vocoderRatio = inputCount > 0 ? double(transpose) * outputCount / inputCount
                                               : std::numeric_limits<double>::infinity();
    if (outputCount == 0)
    {
        pushInput(input, 0, inputCount);
        return;
    }
    const int chunks = (outputCount + chunk - 1) / chunk;
    for (int i = 0; i < chunks; ++i)
    {
        const int in0 = int(int64_t(inputCount) * i / chunks),
                  in1 = int(int64_t(inputCount) * (i + 1) / chunks);
        const int out0 = outputCount * i / chunks, out1 = outputCount * (i + 1) / chunks;
        pushInput(input, in0, in1 - in0);
        produceOutput(output, out0, out1 - out0, vocoderRatio);
    }
}

void Stretcher::pushInput(const float* const* input, int offset, int count) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& ring = channelState[size_t(c)].input;
        for (int i = 0; i < count; ++i)
        {
            const float x = input[c][offset + i];
            ring[size_t((written + i) & inputMask)] =
                std::isfinite(x) ? x : 0.0f; // one NaN would ring for ever
        }
    }
    written += count;
}

void Stretcher::produceOutput(float* const* output, int offset, int count, double vocoderRatio) noexcept
{
    const double speed = transpose;
    const int half = BandlimitedReader::halfWidth(speed);
    const int64_t needed = int64_t(std::floor(readPosition + count * speed)) + half + 1;
    while (producedEnd < needed)
        synthesiseFrame(vocoderRatio);

    for (int i = 0; i < count; ++i)
    {
        const int taps = BandlimitedReader::weights(readPosition, speed, readerWeights.data());
        const int64_t first = int64_t(std::floor(readPosition)) - half + 1;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& ring = channelState[size_t(c)].produced;
            float sum = 0.0f;
            for (int k = 0; k < taps; ++k)
                sum += readerWeights[size_t(k)] * ring[size_t((first + k) & producedMask)];
            output[c][offset + i] = sum;
        }
        readPosition += speed;
    }

    // Rounding of frames and counts lets the analysis wander from where the output clock says it should
    // be; pull it back gently.
    const double ahead = double(producedEnd) - readPosition - readerLead;
    const double ideal =
        double(written - inputLatency()) + (std::isfinite(vocoderRatio) ? ahead / vocoderRatio : 0.0);
    analysisCentre += driftCorrection * (ideal - analysisCentre);
}

void Stretcher::synthesiseFrame(double vocoderRatio) noexcept
{
    const int64_t capacity = inputMask + 1;
    const double latest = double(written - frameSize / 2);
    const double earliest = double(written - capacity + frameSize / 2 + lag + 1);
    const double centre = std::clamp(analysisCentre, earliest, std::max(earliest, latest));
    const int64_t start = std::llround(centre) - frameSize / 2;
    const bool identity = std::abs(vocoderRatio - 1.0) < 1e-9;

    for (auto& c : channelState)
    {
        analyse(c, start);
        if (!identity)
        {
            findPeaks();
            // Instantaneous frequency of each peak from a second frame a little earlier.
            readFrame(c, start - lag);
            fft->forward();
            for (int k = 0; k < bins; ++k)
                if (peakOf[size_t(k)] == k)
                {
                    const double expected = twoPi * k * lag / frameSize;
                    const double lagged = std::arg(fft->spectrum()[k]);
                    const double deviation = wrapPhase(phase[size_t(k)] - lagged - expected);
                    frequency[size_t(k)] = float(twoPi * k / frameSize + deviation / lag);
                }
        }
        lockPhases(c, identity);
        if (formantHeld)
            shapeFormants();
        overlapAdd(c);
    }
    for (auto& c : channelState)
    {
        for (int n = 0; n < hop; ++n)
            c.produced[size_t((producedEnd + n) & producedMask)] = c.overlap[size_t(n)];
        std::copy(c.overlap.begin() + hop, c.overlap.end(), c.overlap.begin());
        std::fill(c.overlap.end() - hop, c.overlap.end(), 0.0f);
    }
    producedEnd += hop;
    if (std::isfinite(vocoderRatio))
        analysisCentre += hop / vocoderRatio;
}

void Stretcher::readFrame(const Channel& channel, int64_t start) noexcept
{
    float* t = fft->time();
    for (int n = 0; n < frameSize; ++n)
        t[n] = channel.input[size_t((start + n) & inputMask)] * window[size_t(n)];
}

void Stretcher::analyse(Channel& channel, int64_t start) noexcept
{
    readFrame(channel, start);
    fft->forward();
    const auto* s = fft->spectrum();
    for (int k = 0; k < bins; ++k)
    {
        magnitude[size_t(k)] = std::abs(s[k]);
        phase[size_t(k)] = std::arg(s[k]);
    }
}

void Stretcher::findPeaks() noexcept
{
    const float floor = *std::max_element(magnitude.begin(), magnitude.end()) * peakFloor;
    auto isPeak = [&](int k) {
        const float m = magnitude[size_t(k)];
        if (m <= floor)
            return false;
        for (int d = 1; d <= 2; ++d)
        {
            if (k - d >= 0 && magnitude[size_t(k - d)] >= m)
                return false;
            if (k + d < bins && magnitude[size_t(k + d)] > m)
                return false;
        }
        return true;
    };
    int previous = -1;
    for (int k = 0; k < bins; ++k)
    {
        if (!isPeak(k))
            continue;
        // Bins between two peaks belong to the nearer one.
        const int from = previous < 0 ? 0 : (previous + k) / 2 + 1;
        for (int j = from; j <= k; ++j)
            peakOf[size_t(j)] = k;
        previous = k;
    }
    if (previous < 0)
    {
        for (int k = 0; k < bins; ++k)
            peakOf[size_t(k)] = k;
        return;
    }
    for (int j = previous + 1; j < bins; ++j)
        peakOf[size_t(j)] = previous;
}

void Stretcher::lockPhases(Channel& channel, bool identity) noexcept
{
    auto& out = channel.synthPhase;
    if (identity)
    {
        std::copy(phase.begin(), phase.end(), out.begin());
        return;
    }
    for (int k = 0; k < bins; ++k)
        if (peakOf[size_t(k)] == k)
            out[size_t(k)] = wrapPhase(double(out[size_t(k)]) + double(hop) * frequency[size_t(k)]);
    // Every other bin keeps its phase relation to its peak, as in the input.
    for (int k = 0; k < bins; ++k)
    {
        const int p = peakOf[size_t(k)];
        if (p != k)
            out[size_t(k)] = wrapPhase(double(out[size_t(p)]) + phase[size_t(k)] - phase[size_t(p)]);
    }
}

void Stretcher::shapeFormants() noexcept
{
    // Cepstral smoothing of the log magnitude gives the envelope.
    auto* s = fft->spectrum();
    for (int k = 0; k < bins; ++k)
        s[k] = {std::log(std::max(magnitude[size_t(k)], 1e-9f)), 0.0f};
    fft->inverse();
    float* t = fft->time();
    const int keep = frameSize / 8;
    const float scale = 1.0f / frameSize;
    for (int n = 0; n < frameSize; ++n)
        t[n] = (n <= keep || n >= frameSize - keep) ? t[n] * scale : 0.0f;
    fft->forward();
    for (int k = 0; k < bins; ++k)
        envelope[size_t(k)] = s[k].real();

    // The reader will move bin k to k * transpose; the envelope there must be the input's at
    // k * transpose / formant.
    const double warp = double(transpose) / formant;
    for (int k = 0; k < bins; ++k)
    {
        const double x = std::min(k * warp, double(bins - 1));
        const int i = int(x);
        const float f = float(x - i);
        const float target =
            envelope[size_t(i)] + f * (envelope[size_t(std::min(i + 1, bins - 1))] - envelope[size_t(i)]);
        magnitude[size_t(k)] *= std::min(maxFormantGain, std::exp(target - envelope[size_t(k)]));
    }
}

void Stretcher::overlapAdd(Channel& channel) noexcept
{
    auto* s = fft->spectrum();
    for (int k = 0; k < bins; ++k)
        s[k] = std::polar(magnitude[size_t(k)], channel.synthPhase[size_t(k)]);
    fft->inverse();
    const float* t = fft->time();
    for (int n = 0; n < frameSize; ++n)
        channel.overlap[size_t(n)] += t[n] * window[size_t(n)] * overlapGain;
}
} // namespace quelto::dsp
