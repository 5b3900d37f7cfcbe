#include "DSP/reverb/FdnReverbCore.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
// Line and diffuser lengths in milliseconds, chosen so that no two share a small common period.
constexpr std::array<double, FdnReverbCore::numLines> lineMs{43.1, 49.7, 56.3, 61.9, 69.1, 75.7, 83.3, 91.1};
constexpr std::array<double, FdnReverbCore::numLines> diffuserMs{8.3, 10.9, 6.7, 12.1, 9.7, 7.3, 11.3, 5.9};
constexpr float diffuserGain = 0.6f;
constexpr double maxInputDelayMs = 200.0;
// Brings the network's wet level near that of a plain stereo reverb at equal settings.
constexpr float networkScale = 0.35f;

// In-place 8-point Hadamard transform, scaled to stay orthogonal.
void hadamard(std::array<float, 8>& x) noexcept
{
    for (int span = 1; span < 8; span *= 2)
        for (int i = 0; i < 8; i += 2 * span)
            for (int j = i; j < i + span; ++j)
            {
                const float a = x[size_t(j)], b = x[size_t(j + span)];
                x[size_t(j)] = a + b;
                x[size_t(j + span)] = a - b;
            }
    for (auto& v : x)
        v *= 0.35355339f;
}
} // namespace

void FdnReverbCore::prepare(double sampleRate)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        auto& l = lines[i];
        l.length = std::max(2, int(std::lround(lineMs[i] * 0.001 * rate)));
        l.delay.assign(size_t(l.length), 0.0f);
        l.diffuserLength = std::max(2, int(std::lround(diffuserMs[i] * 0.001 * rate)));
        l.diffuser.assign(size_t(l.diffuserLength), 0.0f);
    }
    const int maxDelay = int(maxInputDelayMs * 0.001 * rate) + 2;
    for (auto& d : inputDelay)
        d.assign(size_t(maxDelay), 0.0f);
    params = {};
    setParameters(params);
    clear();
}

void FdnReverbCore::clear() noexcept
{
    for (auto& l : lines)
    {
        std::fill(l.delay.begin(), l.delay.end(), 0.0f);
        std::fill(l.diffuser.begin(), l.diffuser.end(), 0.0f);
        l.write = l.diffuserWrite = 0;
        l.crossoverState = l.dampState = 0.0f;
    }
    for (auto& d : inputDelay)
        std::fill(d.begin(), d.end(), 0.0f);
    inputDelayWrite = 0;
}

void FdnReverbCore::setParameters(const Parameters& p) noexcept
{
    auto finiteOr = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    const double nyquistCap = 0.49 * rate;
    params.inputDelayMs = std::clamp(finiteOr(p.inputDelayMs, 60.0f), 0.0f, float(maxInputDelayMs));
    params.crossoverHz = std::clamp(finiteOr(p.crossoverHz, 200.0f), 20.0f, float(nyquistCap));
    params.lowDecaySeconds = std::clamp(finiteOr(p.lowDecaySeconds, 3.0f), 0.1f, 60.0f);
    params.midDecaySeconds = std::clamp(finiteOr(p.midDecaySeconds, 2.0f), 0.1f, 60.0f);
    params.dampingHz = std::clamp(finiteOr(p.dampingHz, 6000.0f), 100.0f, float(nyquistCap));
    params.outputGainDb = std::clamp(finiteOr(p.outputGainDb, -20.0f), -90.0f, 24.0f);
    if (!inputDelay[0].empty())
        inputDelayLength = std::clamp(int(std::lround(params.inputDelayMs * 0.001 * rate)), 1,
                                      int(inputDelay[0].size()) - 1);
    crossoverCoefficient = float(1.0 - std::exp(-2.0 * M_PI * params.crossoverHz / rate));
    outputGain = networkScale * std::pow(10.0f, params.outputGainDb / 20.0f);
    updateLines();
}

void FdnReverbCore::updateLines() noexcept
{
    const double w = 2.0 * M_PI * params.dampingHz / rate;
    for (auto& l : lines)
    {
        // The diffuser adds its delay to the loop on average.
        const double loopSeconds = double(l.length + l.diffuserLength) / rate;
        l.lowGain = float(std::pow(10.0, -3.0 * loopSeconds / params.lowDecaySeconds));
        l.midGain = float(std::pow(10.0, -3.0 * loopSeconds / params.midDecaySeconds));
        // A one-pole low-pass whose gain at the damping frequency equals the mid-band loop gain: there the
        // loop loses twice as much per pass, which halves the decay time.
        const double m2 = double(l.midGain) * l.midGain;
        const double b = 1.0 - m2 * std::cos(w);
        const double a = 1.0 - m2;
        l.dampPole = a < 1e-9 ? 0.0f : float((b - std::sqrt(std::max(0.0, b * b - a * a))) / a);
    }
}

void FdnReverbCore::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                            int numSamples) noexcept
{
    const int delaySize = int(inputDelay[0].size());
    if (delaySize == 0)
        return;
    std::array<float, numLines> x{};
    for (int i = 0; i < numSamples; ++i)
    {
        inputDelay[0][size_t(inputDelayWrite)] = inLeft[i];
        inputDelay[1][size_t(inputDelayWrite)] = inRight[i];
        int read = inputDelayWrite - inputDelayLength;
        if (read < 0)
            read += delaySize;
        const float left = inputDelay[0][size_t(read)], right = inputDelay[1][size_t(read)];
        inputDelayWrite = inputDelayWrite + 1 == delaySize ? 0 : inputDelayWrite + 1;

        for (size_t n = 0; n < lines.size(); ++n)
        {
            auto& l = lines[n];
            float v = l.delay[size_t(l.write)];
            // Two-band decay: the part below the crossover decays at its own rate.
            l.crossoverState += crossoverCoefficient * (v - l.crossoverState);
            v = l.lowGain * l.crossoverState + l.midGain * (v - l.crossoverState);
            l.dampState = v + l.dampPole * (l.dampState - v);
            x[n] = l.dampState;
        }
        // Disjoint sets of lines feed the two outputs, so left and right stay uncorrelated.
        const float outL = x[0] - x[2] + x[4] - x[6];
        const float outR = x[1] - x[3] + x[5] - x[7];
        hadamard(x);
        for (size_t n = 0; n < lines.size(); ++n)
        {
            auto& l = lines[n];
            const float in = x[n] + ((n & 1) ? right : left) * 0.5f;
            // Schroeder all-pass before the line thickens the echoes.
            const float stored = l.diffuser[size_t(l.diffuserWrite)];
            const float w = in + diffuserGain * stored;
            l.diffuser[size_t(l.diffuserWrite)] = w;
            l.diffuserWrite = l.diffuserWrite + 1 == l.diffuserLength ? 0 : l.diffuserWrite + 1;
            l.delay[size_t(l.write)] = stored - diffuserGain * w;
            l.write = l.write + 1 == l.length ? 0 : l.write + 1;
        }
        outLeft[i] = outL * outputGain;
        outRight[i] = outR * outputGain;
    }
}
} // namespace quelto::dsp
