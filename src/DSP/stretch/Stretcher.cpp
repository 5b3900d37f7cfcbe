#include "DSP/stretch/Stretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>

namespace quelto::dsp
{
namespace
{
constexpr double twoPi = 2.0 * M_PI;
constexpr float peakFloor = 1e-4f;      // of the frame's largest magnitude (-80 dB)
constexpr float maxFormantGain = 10.0f; // 20 dB: keeps spectral valleys from being lifted into noise
constexpr double driftCorrection = 0.1; // share of the analysis drift removed per chunk
constexpr double onsetRise = 1.0;       // energy doubled across the spectrum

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

void Stretcher::configure(int channels, int newFrameSize, int interval, int maxBlock, float tabledTranspose)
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

    pristine = false; // the buffers below are new: the reset at the end readies the rest
    channelState.assign(size_t(channels), {});
    for (auto& c : channelState)
    {
        c.input.assign(size_t(inputCapacity), 0.0f);
        c.produced.assign(size_t(2 * producedCapacity), 0.0f); // mirrored: any span of taps is contiguous
        c.overlap.assign(size_t(frameSize), 0.0f);
        c.lastOutput.assign(size_t(bins), {});
        c.spectrum.assign(size_t(bins), {});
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

    power.assign(size_t(bins), 0.0f);
    lastPower.assign(size_t(bins), 0.0f);
    envelope.assign(size_t(bins), 0.0f);
    referenceOf.assign(size_t(bins), 0);
    rotation.assign(size_t(bins), {1.0f, 0.0f});
    peakOf.assign(size_t(bins), 0);
    peaks.assign(size_t(bins), 0);
    readerWeights.assign(size_t(BandlimitedReader::maxTaps + 2), 0.0f);
    readerTable.allocate(std::min(tabledTranspose, maxTranspose));
    reset();
}

void Stretcher::reset() noexcept
{
    // A stretcher that has run nothing since it was last reset is reset already: a layer that starts
    // stretching on a riff change skips clearing buffers it never used.
    if (pristine)
        return;
    for (auto& c : channelState)
    {
        std::fill(c.input.begin(), c.input.end(), 0.0f);
        std::fill(c.produced.begin(), c.produced.end(), 0.0f);
        std::fill(c.overlap.begin(), c.overlap.end(), 0.0f);
        std::fill(c.lastOutput.begin(), c.lastOutput.end(), std::complex<float>{});
    }
    std::fill(lastPower.begin(), lastPower.end(), 0.0f);
    twins = true;
    written = 0;
    readPosition = readerStart;
    producedEnd = readerStart + readerLead;
    analysisCentre = -inputLatency();
    pristine = true;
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
    pristine = false;
    watchTwins(input, inputCount);
    // The vocoder's own stretch: the reader plays its output `transpose` times faster.
    const double vocoderRatio = inputCount > 0 ? double(transpose) * outputCount / inputCount
                                               : std::numeric_limits<double>::infinity();
    if (outputCount == 0)
    {
        pushInput(input, 0, inputCount);
        return;
    }
    // A table costs as much to fill as reading that many samples from the kernel: an eighth of the output
    // keeps the filling a small share of any call.
    readerTable.follow(transpose, outputCount / 8 + 1);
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

void Stretcher::watchTwins(const float* const* input, int count) noexcept
{
    if (!twins || numChannels < 2 || count == 0)
        return;
    for (int c = 1; c < numChannels; ++c)
        if (input[c] != input[0] && std::memcmp(input[c], input[0], size_t(count) * sizeof(float)) != 0)
        {
            for (auto& channel : channelState)
                if (&channel != &channelState[0])
                    channel = channelState[0]; // same sizes: no allocation
            twins = false;
            return;
        }
}

void Stretcher::pushInput(const float* const* input, int offset, int count) noexcept
{
    for (int c = 0; c < computedChannels(); ++c)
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

    const bool whole = speed == 1.0 && readPosition == std::floor(readPosition);
    const bool tabled = readerTable.covers(speed);
    if (whole) // reading at speed 1 on whole samples is a copy, of one run in the mirrored ring
    {
        const size_t at = size_t(int64_t(readPosition) & producedMask);
        for (int c = 0; c < computedChannels(); ++c)
        {
            const float* produced = channelState[size_t(c)].produced.data() + at;
            std::copy(produced, produced + count, output[c] + offset);
        }
        readPosition += count; // whole samples: as exact as one at a time
    }
    else
        readBetweenSamples(output, offset, count, half, tabled);
    for (int c = computedChannels(); c < numChannels; ++c)
        std::copy(output[0] + offset, output[0] + offset + count, output[c] + offset);

    // Rounding of frames and counts lets the analysis wander from where the output clock says it should
    // be; pull it back gently.
    const double ahead = double(producedEnd) - readPosition - readerLead;
    const double ideal =
        double(written - inputLatency()) + (std::isfinite(vocoderRatio) ? ahead / vocoderRatio : 0.0);
    analysisCentre += driftCorrection * (ideal - analysisCentre);
}

void Stretcher::readBetweenSamples(float* const* output, int offset, int count, int half,
                                   bool tabled) noexcept
{
    const double speed = transpose;
    for (int i = 0; i < count; ++i)
    {
        const size_t first = size_t((int64_t(std::floor(readPosition)) - half + 1) & producedMask);
        if (computedChannels() == 1 && (tabled || speed <= 1.0)) // weights from a table, used as they come
        {
            const float* taps = channelState[0].produced.data() + first;
            output[0][offset + i] = tabled ? readerTable.read(readPosition, taps)
                                           : BandlimitedReader::readUpToSpeedOne(readPosition, taps);
            readPosition += speed;
            continue;
        }
        const int taps = tabled ? readerTable.weights(readPosition, readerWeights.data())
                                : BandlimitedReader::weights(readPosition, speed, readerWeights.data());
        for (int c = 0; c < computedChannels(); ++c)
            output[c][offset + i] = BandlimitedReader::dotProduct(
                readerWeights.data(), channelState[size_t(c)].produced.data() + first, taps);
        readPosition += speed;
    }
}

void Stretcher::synthesiseFrame(double vocoderRatio) noexcept
{
    const int64_t capacity = inputMask + 1;
    const double latest = double(written - frameSize / 2);
    const double earliest = double(written - capacity + frameSize / 2 + lag + 1);
    const double centre = std::clamp(analysisCentre, earliest, std::max(earliest, latest));
    const int64_t start = std::llround(centre) - frameSize / 2;
    const bool identity = std::abs(vocoderRatio - 1.0) < 1e-9;
    // With the envelope's warp at 1 the formants already land where they should.
    const bool shape = formantHeld && std::abs(double(transpose) / formant - 1.0) > 1e-6;

    const auto computed = std::span(channelState).first(size_t(computedChannels()));
    std::fill(power.begin(), power.end(), 0.0f);
    for (auto& c : computed)
        analyse(c, start);
    if (identity || isOnset())
        for (auto& c : computed)
            std::copy(c.spectrum.begin(), c.spectrum.end(), c.lastOutput.begin());
    else
        lockPhases(start);
    if (shape)
        shapeFormants();
    for (auto& c : computed)
        overlapAdd(c);
    for (auto& c : computed)
    {
        // The ring is mirrored, so that any span of taps is contiguous: the hop goes to both halves, in at
        // most two runs each.
        const int at = int(producedEnd & producedMask);
        const int head = std::min(hop, producedMask + 1 - at);
        float* ring = c.produced.data();
        const float* fresh = c.overlap.data();
        for (float* half : {ring, ring + producedMask + 1})
        {
            std::copy(fresh, fresh + head, half + at);
            std::copy(fresh + head, fresh + hop, half);
        }
        std::copy(c.overlap.begin() + hop, c.overlap.end(), c.overlap.begin());
        std::fill(c.overlap.end() - hop, c.overlap.end(), 0.0f);
    }
    producedEnd += hop;
    if (std::isfinite(vocoderRatio))
        analysisCentre += hop / vocoderRatio;
}

bool Stretcher::isOnset() noexcept
{
    // The rise of energy across the spectrum since the last frame. At an onset the frame is passed with
    // its own phases, which keeps the attack in one piece instead of spreading it over the window.
    double rise = 0.0, before = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        rise += std::max(0.0f, power[size_t(k)] - lastPower[size_t(k)]);
        before += lastPower[size_t(k)];
    }
    std::copy(power.begin(), power.end(), lastPower.begin());
    return rise > onsetRise * before + 1e-12;
}

void Stretcher::readFrame(const Channel& channel, int64_t start) noexcept
{
    // The frame lies in the ring in at most two runs; each is read straight, in vector lanes.
    float* t = fft->time();
    const float* w = window.data();
    const float* ring = channel.input.data();
    const int first = int(start & inputMask);
    const int head = std::min(frameSize, inputMask + 1 - first);
    for (int n = 0; n < head; ++n)
        t[n] = ring[first + n] * w[n];
    for (int n = head; n < frameSize; ++n)
        t[n] = ring[n - head] * w[n];
}

void Stretcher::analyse(Channel& channel, int64_t start) noexcept
{
    readFrame(channel, start);
    fft->forward();
    const auto* s = fft->spectrum();
    // Twins add their power once for each channel they stand for, as the channels themselves would.
    const int counted = twins ? numChannels : 1;
    std::copy(s, s + bins, channel.spectrum.begin());
    float* sum = power.data();
    for (int c = 0; c < counted; ++c)
        for (int k = 0; k < bins; ++k)
            sum[k] += std::norm(s[k]);
}

void Stretcher::findPeaks() noexcept
{
    const float floor = *std::max_element(power.begin(), power.end()) * peakFloor * peakFloor;
    auto isPeak = [&](int k) {
        const float m = power[size_t(k)];
        if (m <= floor)
            return false;
        for (int d = 1; d <= 2; ++d)
        {
            if (k - d >= 0 && power[size_t(k - d)] >= m)
                return false;
            if (k + d < bins && power[size_t(k + d)] > m)
                return false;
        }
        return true;
    };
    peakCount = 0;
    int previous = -1;
    for (int k = 0; k < bins; ++k)
    {
        if (!isPeak(k))
            continue;
        // Bins between two peaks belong to the nearer one.
        const int from = previous < 0 ? 0 : (previous + k) / 2 + 1;
        for (int j = from; j <= k; ++j)
            peakOf[size_t(j)] = k;
        peaks[size_t(peakCount++)] = k;
        previous = k;
    }
    if (previous < 0)
    {
        for (int k = 0; k < bins; ++k)
            peakOf[size_t(k)] = peaks[size_t(k)] = k;
        peakCount = bins;
        return;
    }
    for (int j = previous + 1; j < bins; ++j)
        peakOf[size_t(j)] = previous;
}

void Stretcher::lockPhases(int64_t start) noexcept
{
    // Peaks come from all channels together, and every channel turns each region by the same amount, so
    // the phase differences between the channels (the stereo image) stay as they were.
    findPeaks();
    for (int i = 0; i < peakCount; ++i)
    {
        const int k = peaks[size_t(i)];
        float loudest = -1.0f;
        for (int c = 0; c < computedChannels(); ++c)
            if (const float p = std::norm(channelState[size_t(c)].spectrum[size_t(k)]); p > loudest)
                loudest = p, referenceOf[size_t(k)] = c;
    }
    for (int c = 0; c < computedChannels(); ++c)
    {
        auto& channel = channelState[size_t(c)];
        bool needed = false;
        for (int i = 0; i < peakCount && !needed; ++i)
            needed = referenceOf[size_t(peaks[size_t(i)])] == c;
        if (!needed)
            continue;
        // Instantaneous frequency of each peak from a second frame a little earlier, in the channel where
        // the peak is loudest.
        readFrame(channel, start - lag);
        fft->forward();
        const auto* lagged = fft->spectrum();
        for (int i = 0; i < peakCount; ++i)
        {
            const int k = peaks[size_t(i)];
            if (referenceOf[size_t(k)] != c)
                continue;
            const double inPhase = std::arg(channel.spectrum[size_t(k)]);
            const double expected = twoPi * k * lag / frameSize;
            const double deviation = wrapPhase(inPhase - std::arg(lagged[k]) - expected);
            const double omega = twoPi * k / frameSize + deviation / lag;
            // The peak advances from where the last output frame left it; its region turns with it.
            const double outPhase = std::arg(channel.lastOutput[size_t(k)]) + hop * omega;
            rotation[size_t(k)] = std::polar(1.0f, wrapPhase(outPhase - inPhase));
        }
    }
    // Every bin keeps its phase relation to its peak, as in the input: one rotation per region.
    for (auto& channel : std::span(channelState).first(size_t(computedChannels())))
        for (int k = 0; k < bins; ++k)
            channel.lastOutput[size_t(k)] = channel.spectrum[size_t(k)] * rotation[size_t(peakOf[size_t(k)])];
}

void Stretcher::shapeFormants() noexcept
{
    // Cepstral smoothing of the log magnitude of all channels together gives one envelope for all.
    auto* s = fft->spectrum();
    for (int k = 0; k < bins; ++k)
        s[k] = {0.5f * std::log(std::max(power[size_t(k)], 1e-18f)), 0.0f};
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
        const float gain = std::min(maxFormantGain, std::exp(target - envelope[size_t(k)]));
        for (auto& channel : std::span(channelState).first(size_t(computedChannels())))
            channel.lastOutput[size_t(k)] *= gain;
    }
}

void Stretcher::overlapAdd(Channel& channel) noexcept
{
    std::copy(channel.lastOutput.begin(), channel.lastOutput.end(), fft->spectrum());
    fft->inverse();
    const float* t = fft->time();
    for (int n = 0; n < frameSize; ++n)
        channel.overlap[size_t(n)] += t[n] * window[size_t(n)] * overlapGain;
}
} // namespace quelto::dsp
