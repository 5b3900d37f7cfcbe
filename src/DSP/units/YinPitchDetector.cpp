#include "DSP/units/YinPitchDetector.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
void YinPitchDetector::prepare(double rate, int lookBack)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    minPeriod = int(sampleRate / 1000.0);
    maxPeriod = int(sampleRate / 60.0);
    bufferLength = 2 * maxPeriod;
    capacity = bufferLength + std::max(0, lookBack);
    ring.resize(size_t(capacity), 0.0f); // new samples are silence, the ones kept stay
    window.assign(size_t(bufferLength), 0.0f);
    yinBuffer.assign(size_t(maxPeriod), 0.0f);
    write %= std::max(1, capacity);
    int size = 1;
    while (size < 2 * maxPeriod) // lags below W never wrap round a transform of 2W
        size <<= 1;
    if (!fft || fft->size() != size)
        fft = std::make_unique<RealFft>(size);
    head.assign(size_t(fft->bins()), {});
}

void YinPitchDetector::push(float sample) noexcept
{
    if (bufferLength == 0)
        return;
    ring[size_t(write)] = std::isfinite(sample) ? sample : 0.0f;
    write = write + 1 == capacity ? 0 : write + 1;
}

void YinPitchDetector::computeDifferences(int back) noexcept
{
    const int w = maxPeriod;
    // Oldest first: the window's part up to the ring's end, then the rest from its start.
    const int start = ((write - back - bufferLength) % capacity + capacity) % capacity;
    const int first = std::min(bufferLength, capacity - start);
    std::copy(ring.begin() + start, ring.begin() + start + first, window.begin());
    std::copy(ring.begin(), ring.begin() + (bufferLength - first), window.begin() + first);

    // d(tau) = sum x[j]^2 + sum x[j + tau]^2 - 2 sum x[j] x[j + tau], j = 0..W-1.
    // Each transform's input is the samples it takes and zeros after them, written once each.
    float* t = fft->time();
    std::copy(window.begin(), window.begin() + w, t);
    std::fill(t + w, t + fft->size(), 0.0f);
    fft->forward();
    std::copy(fft->spectrum(), fft->spectrum() + fft->bins(), head.begin());
    std::copy(window.begin(), window.end(), t);
    std::fill(t + bufferLength, t + fft->size(), 0.0f);
    fft->forward();
    // s * conj(head) written out: for finite values the same as the complex operator, which also checks
    // every product for infinities and so keeps the loop out of vector lanes.
    auto* s = fft->spectrum();
    for (int k = 0; k < fft->bins(); ++k)
    {
        const float a = s[k].real(), b = s[k].imag();
        const float c = head[size_t(k)].real(), d = head[size_t(k)].imag();
        s[k] = {a * c + b * d, b * c - a * d};
    }
    fft->inverse();
    const float scale = 1.0f / float(fft->size());

    double headEnergy = 0.0, shifted = 0.0;
    for (int j = 0; j < w; ++j)
        headEnergy += double(window[size_t(j)]) * window[size_t(j)];
    shifted = headEnergy;
    yinBuffer[0] = 0.0f;
    for (int tau = 1; tau < w; ++tau)
    {
        const double leaving = window[size_t(tau - 1)], entering = window[size_t(tau + w - 1)];
        shifted += entering * entering - leaving * leaving;
        yinBuffer[size_t(tau)] = float(std::max(0.0, headEnergy + shifted - 2.0 * t[tau] * scale));
    }
}

float YinPitchDetector::calculatePitch(int back) noexcept
{
    const int w = maxPeriod;
    if (w < 3 || !fft)
        return -1.0f;
    computeDifferences(std::clamp(back, 0, capacity - bufferLength));

    // Cumulative mean normalisation.
    double sum = 0.0;
    yinBuffer[0] = 1.0f;
    for (int tau = 1; tau < w; ++tau)
    {
        sum += yinBuffer[size_t(tau)];
        yinBuffer[size_t(tau)] = float(yinBuffer[size_t(tau)] * tau / (sum + 1e-8));
    }
    int tau = minPeriod;
    while (tau < w && yinBuffer[size_t(tau)] >= threshold)
        ++tau;
    if (tau >= w)
        return -1.0f;
    while (tau + 1 < w && yinBuffer[size_t(tau + 1)] < yinBuffer[size_t(tau)])
        ++tau;
    if (tau <= 0 || tau >= w - 1)
        return -1.0f;
    const float a = yinBuffer[size_t(tau - 1)], b = yinBuffer[size_t(tau)], c = yinBuffer[size_t(tau + 1)];
    const float refined = float(tau) + (a - c) / (2.0f * (a - 2.0f * b + c) + 1e-8f);
    return float(sampleRate / refined);
}
} // namespace quelto::dsp
