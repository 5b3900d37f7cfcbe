#include "DSP/stretch/RealFft.h"

#include <fftw3.h>

#include <mutex>
#include <stdexcept>

namespace quelto::dsp
{
namespace
{
// The planner keeps global state and must not run on two threads at once.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

RealFft::RealFft(int size) : n(size)
{
    if (size < 2 || (size & (size - 1)) != 0)
        throw std::invalid_argument("RealFft: size must be a power of two");
    std::lock_guard<std::mutex> guard(plannerLock());
    timeData = fftwf_alloc_real(size_t(n));
    spectrumData = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size_t(bins())));
    auto* spectrumC = reinterpret_cast<fftwf_complex*>(spectrumData);
    forwardPlan = fftwf_plan_dft_r2c_1d(n, timeData, spectrumC, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d(n, spectrumC, timeData, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i)
        timeData[i] = 0.0f;
    for (int k = 0; k < bins(); ++k)
        spectrumData[k] = {};
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> guard(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan));
    fftwf_free(timeData);
    fftwf_free(spectrumData);
}

void RealFft::forward() noexcept
{
    fftwf_execute(static_cast<fftwf_plan>(forwardPlan));
}

void RealFft::inverse() noexcept
{
    // A complex-to-real transform may overwrite its input; every caller rebuilds the spectrum first.
    fftwf_execute(static_cast<fftwf_plan>(inversePlan));
}
} // namespace quelto::dsp
