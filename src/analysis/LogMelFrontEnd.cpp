// The network's front end: any layer to the standardised 64 x 345 log-mel map of its middle four seconds
// at 44.1 kHz. The trainer computes the same map; the two must change together.

#include "analysis/NeuralClassifier.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr float logFloor = 1e-5f;
constexpr float standardisationGuard = 1e-6f;
constexpr double melLowHz = 20.0;
constexpr double melHighHz = 11025.0;

double hzToMel(double hz)
{
    return 2595.0 * std::log10(1.0 + hz / 700.0);
}
double melToHz(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

bool isFinite(float x) noexcept
{
    return std::isfinite(x);
}

// Without the overflow care of std::abs, which costs more than the transform here.
double magnitude(std::complex<double> z) noexcept
{
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}
} // namespace

// Non-finite samples are taken as silence, so that one bad sample cannot turn the whole map into NaN.
void NeuralClassifier::monoMixdown(const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int n = channels > 0 ? buffer.getNumSamples() : 0;
    mono.resize(static_cast<size_t>(n));
    if (n == 0)
        return;
    if (channels == 1)
    {
        const float* in = buffer.getReadPointer(0);
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] = isFinite(in[i]) ? in[i] : 0.0f;
        return;
    }
    std::fill(mono.begin(), mono.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        for (int i = 0; i < n; ++i)
            mono[static_cast<size_t>(i)] += isFinite(in[i]) ? in[i] : 0.0f;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (auto& x : mono)
        x *= scale;
}

// Linear interpolation with the ends aligned and no anti-aliasing filter, as the network was trained.
void NeuralClassifier::resampleTo44k1(double sampleRate)
{
    const auto n = static_cast<int64_t>(mono.size());
    if (std::abs(sampleRate - analysisRate) < 1e-9 || n < 2)
        return;
    const double target = static_cast<double>(n) * analysisRate / sampleRate;
    const auto outLength = std::isfinite(target) && target > 0.0 ? static_cast<int64_t>(target) : int64_t{0};
    scratch.resize(static_cast<size_t>(std::min<int64_t>(outLength, std::numeric_limits<int>::max())));
    if (scratch.size() == 1)
        scratch[0] = mono[0];
    else if (scratch.size() > 1)
    {
        const double step = static_cast<double>(n - 1) / static_cast<double>(scratch.size() - 1);
        for (size_t i = 0; i < scratch.size(); ++i)
        {
            const double t = static_cast<double>(i) * step;
            const auto i0 = static_cast<int64_t>(t);
            const double f = t - static_cast<double>(i0);
            const auto i1 = std::min(n - 1, i0 + 1);
            scratch[i] = static_cast<float>(static_cast<double>(mono[static_cast<size_t>(i0)]) * (1.0 - f) +
                                            static_cast<double>(mono[static_cast<size_t>(i1)]) * f);
        }
    }
    std::swap(mono, scratch);
}

void NeuralClassifier::centerCropOrPad()
{
    std::fill(window.begin(), window.end(), 0.0f);
    const auto n = mono.size();
    if (n > static_cast<size_t>(windowSamples))
    {
        const auto start = (n - windowSamples) / 2;
        std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(start), windowSamples, window.begin());
    }
    else if (n > 0)
        std::copy(mono.begin(), mono.end(),
                  window.begin() + static_cast<std::ptrdiff_t>((windowSamples - n) / 2));
}

// The window mirrored about its first and last samples, without repeating them.
float NeuralClassifier::paddedSample(int index) const noexcept
{
    if (index < reflectPad)
        return window[static_cast<size_t>(reflectPad - index)];
    if (index <= windowSamples + reflectPad - 1)
        return window[static_cast<size_t>(index - reflectPad)];
    return window[static_cast<size_t>(2 * (windowSamples - 1) + reflectPad - index)];
}

void NeuralClassifier::computeLogMel()
{
    // Two real frames go through one complex transform, one as the real part and one as the imaginary
    // part, and are told apart by the symmetry of a real signal's spectrum.
    for (int frame = 0; frame < numFrames; frame += 2)
    {
        const bool pair = frame + 1 < numFrames;
        for (int i = 0; i < fftSize; ++i)
        {
            const float w = hann[static_cast<size_t>(i)];
            fftWork[static_cast<size_t>(i)] = {paddedSample(frame * hopSize + i) * w,
                                               pair ? paddedSample((frame + 1) * hopSize + i) * w : 0.0f};
        }
        fft.forward(fftWork.data());
        float* first = spectrogram.data() + frame * numBins;
        float* second = pair ? first + numBins : nullptr;
        for (int k = 0; k < numBins; ++k)
        {
            const auto z = fftWork[static_cast<size_t>(k)];
            const auto mirror = std::conj(fftWork[static_cast<size_t>((fftSize - k) % fftSize)]);
            first[k] = static_cast<float>(0.5 * magnitude(z + mirror));
            if (second != nullptr)
                second[k] = static_cast<float>(0.5 * magnitude(z - mirror));
        }
    }

    // Each filter is zero outside its span, so summing the span alone gives the same energies.
    for (int band = 0; band < numBands; ++band)
    {
        const float* filter = basis.data() + band * numBins;
        for (int frame = 0; frame < numFrames; ++frame)
        {
            const float* magnitudes = spectrogram.data() + frame * numBins;
            float energy = 0.0f;
            for (int k = bandFirstBin[static_cast<size_t>(band)]; k < bandEndBin[static_cast<size_t>(band)];
                 ++k)
                energy += filter[k] * magnitudes[k];
            logMel[static_cast<size_t>(band * numFrames + frame)] = std::log(std::max(energy, logFloor));
        }
    }

    const double mean = std::accumulate(logMel.begin(), logMel.end(), 0.0) / mapSize;
    double squares = 0.0;
    for (const float v : logMel)
        squares += (v - mean) * (v - mean);
    const auto sigma = static_cast<float>(std::sqrt(squares / (mapSize - 1)));
    const float scale = 1.0f / (sigma + standardisationGuard);
    const auto meanF = static_cast<float>(mean);
    for (auto& v : logMel)
        v = (v - meanF) * scale;
}

// Triangles on the HTK mel scale over magnitudes, peak 1 at their centre bin, not area-normalised.
void NeuralClassifier::buildMelBasis()
{
    const double lowMel = hzToMel(melLowHz);
    const double melStep = (hzToMel(melHighHz) - lowMel) / (numBands + 1);
    std::array<int, numBands + 2> edges{};
    for (int i = 0; i < numBands + 2; ++i)
        edges[static_cast<size_t>(i)] =
            static_cast<int>(std::floor(melToHz(lowMel + i * melStep) * (fftSize + 1) / analysisRate));

    std::fill(basis.begin(), basis.end(), 0.0f);
    for (int band = 0; band < numBands; ++band)
    {
        const int left = edges[static_cast<size_t>(band)];
        const int centre = edges[static_cast<size_t>(band) + 1];
        const int right = edges[static_cast<size_t>(band) + 2];
        float* filter = basis.data() + band * numBins;
        for (int k = left; k < centre; ++k)
            filter[k] = static_cast<float>(static_cast<double>(k - left) / (centre - left));
        for (int k = centre; k < right; ++k)
            filter[k] = static_cast<float>(static_cast<double>(right - k) / (right - centre));
        bandFirstBin[static_cast<size_t>(band)] = left;
        bandEndBin[static_cast<size_t>(band)] = right;
    }
}
