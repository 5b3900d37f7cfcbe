#pragma once

#include <complex>
#include <vector>

namespace quelto::dsp
{
// A real-input FFT of one fixed power-of-two size, with buffers of its own.
//
// Threads: construction plans the transform and may take a process-wide lock: message thread (or any
// thread that is not real-time). `forward` and `inverse` are real-time safe and may run on any thread,
// each object on one thread at a time.
class RealFft
{
public:
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const noexcept { return n; }
    int bins() const noexcept { return n / 2 + 1; }

    // The time-domain buffer: `size()` samples, input of `forward` and output of `inverse`.
    float* time() noexcept { return timeData; }
    // The spectrum: `bins()` values, output of `forward` and input of `inverse`.
    std::complex<float>* spectrum() noexcept { return spectrumData; }

    void forward() noexcept;
    // Unscaled: forward followed by inverse multiplies by `size()`.
    void inverse() noexcept;

private:
    int n;
    float* timeData = nullptr;
    std::complex<float>* spectrumData = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace quelto::dsp
