#pragma once

#include <array>
#include <vector>

namespace quelto::dsp
{
// A stereo feedback delay network: eight lines mixed by an orthogonal matrix, each with a diffusing
// all-pass, a two-band decay (below and above the crossover) and a high-frequency damping that halves the
// mid-band decay time at the damping frequency. The output is the wet signal only.
//
// Threads: `prepare` allocates (not real-time); the rest is real-time safe, one thread at a time.
class FdnReverbCore
{
public:
    static constexpr int numLines = 8;

    struct Parameters
    {
        float inputDelayMs = 60.0f;
        float crossoverHz = 200.0f;
        float lowDecaySeconds = 3.0f; // RT60 below the crossover
        float midDecaySeconds = 2.0f; // RT60 above it
        float dampingHz = 6000.0f;    // where the mid-band decay time is halved
        float outputGainDb = -20.0f;
    };

    // Parameters return to their defaults and the state is cleared.
    void prepare(double sampleRate);
    void clear() noexcept;

    // Takes effect at once; values are clamped to what the network can do.
    void setParameters(const Parameters& p) noexcept;
    const Parameters& getParameters() const noexcept { return params; }

    // Stereo in, stereo wet out; the outputs may be the inputs.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int numSamples) noexcept;

private:
    struct Line
    {
        std::vector<float> delay;
        int length = 1, write = 0;
        std::vector<float> diffuser;
        int diffuserLength = 1, diffuserWrite = 0;
        float lowGain = 0.0f, midGain = 0.0f, dampPole = 0.0f;
        float crossoverState = 0.0f, dampState = 0.0f;
    };

    void updateLines() noexcept;

    double rate = 48000.0;
    Parameters params;
    std::array<Line, numLines> lines;
    std::vector<float> inputDelay[2];
    int inputDelayLength = 1, inputDelayWrite = 0;
    float crossoverCoefficient = 0.0f;
    float outputGain = 0.1f;
};
} // namespace quelto::dsp
