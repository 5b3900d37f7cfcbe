#pragma once

#include "DSP/stretch/RealFft.h"

#include <complex>
#include <memory>
#include <vector>

namespace quelto::dsp
{
// A YIN pitch estimator over the latest 2W samples (W = one 60 Hz period), searching 60 to 1000 Hz.
// The difference function comes from one cross-correlation by FFT instead of W^2 products.
//
// Threads: `prepare` allocates and plans (not real-time); `push` and `calculatePitch` are real-time safe.
// The latest `lookBack` samples may be pushed past a window and it can still be estimated: a caller that
// needs only some of a block's estimates pushes the block first and makes just those.
class YinPitchDetector
{
public:
    static constexpr float threshold = 0.15f;

    void prepare(double sampleRate, int lookBack = 0);
    // Appends one sample; the oldest drops out.
    void push(float sample) noexcept;
    // An estimate in Hz, or -1, from the window that ended `back` samples ago (0: the current window;
    // at most the prepared look-back).
    float calculatePitch(int back = 0) noexcept;

    double sampleRate = 44100.0;
    int minPeriod = 0;
    int maxPeriod = 0;
    int bufferLength = 0;
    int hopCounter = 0;
    float lastPitch = -1.0f;

    // The window oldest first (for tests).
    float windowSample(int i) const noexcept
    {
        return ring[size_t((write - bufferLength + i + capacity) % capacity)];
    }
    const std::vector<float>& differences() const noexcept { return yinBuffer; }

private:
    void computeDifferences(int back) noexcept;

    std::vector<float> ring; // the latest 2W samples and the look-back
    int capacity = 0;
    int write = 0;
    std::vector<float> window; // the same, oldest first
    std::vector<float> yinBuffer;
    std::unique_ptr<RealFft> fft;
    std::vector<std::complex<float>> head;
};
} // namespace quelto::dsp
