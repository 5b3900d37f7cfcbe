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
class YinPitchDetector
{
public:
    static constexpr float threshold = 0.15f;

    void prepare(double sampleRate);
    // Appends one sample; the oldest drops out.
    void push(float sample) noexcept;
    // An estimate in Hz from the current window, or -1.
    float calculatePitch() noexcept;

    double sampleRate = 44100.0;
    int minPeriod = 0;
    int maxPeriod = 0;
    int bufferLength = 0;
    int hopCounter = 0;
    float lastPitch = -1.0f;

    // The window oldest first (for tests).
    float windowSample(int i) const noexcept { return ring[size_t((write + i) % bufferLength)]; }
    const std::vector<float>& differences() const noexcept { return yinBuffer; }

private:
    void computeDifferences() noexcept;

    std::vector<float> ring; // the latest 2W samples
    int write = 0;
    std::vector<float> window; // the same, oldest first
    std::vector<float> yinBuffer;
    std::unique_ptr<RealFft> fft;
    std::vector<std::complex<float>> head;
};
} // namespace quelto::dsp
