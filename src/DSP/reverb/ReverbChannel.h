#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelto::dsp::diffuse
{
// The numbered parameters of a reverb channel. Values are in the units named; switches are 0 or 1.
enum Parameter : int
{
    InputGain = 0,
    PreDelayMs = 1,
    LowPassEnabled = 2,
    CrossMix = 3, // read by the stereo wrapper, not by the channel
    HighPassHz = 4,
    LowPassHz = 5,
    DryOutDb = 6,
    EarlyOutDb = 7,
    MainOutDb = 8,
    HighPassEnabled = 9,
    TapCount = 10,
    TapDecay = 11,
    TapEnabled = 12,
    TapLengthMs = 13,
    EarlyDiffusionEnabled = 14,
    EarlyDiffusionStages = 15,
    EarlyDiffusionDelayMs = 16,
    EarlyDiffusionModAmount = 17,
    EarlyDiffusionFeedback = 18,
    EarlyDiffusionModRate = 19,
    LineCount = 21,
    LateDiffusionEnabled = 22,
    LateDiffusionStages = 23,
    LineSizeMs = 24,
    LineModAmount = 25,
    LateDiffusionDelay = 26, // per cent of the line length
    LateDiffusionModAmount = 27,
    LineDecaySeconds = 28,
    LineModRate = 29,
    LateDiffusionFeedback = 30,
    LateDiffusionModRate = 31,
    LineSeed = 43,
    DiffusionSeed = 44,
    parameterCount = 45
};

enum class ChannelLR
{
    Left,
    Right
};

// One channel of the diffuse reverb: pre-delay, optional taps and early diffusion, then a bank of
// modulated feedback lines, each with its own chain of modulated all-passes, and filtered outputs.
//
// Threads: construction and `setSamplerate` allocate (not real-time). `setParameter`, `updateLines`,
// `clearBuffers` and `process` are real-time safe, one thread at a time.
class ReverbChannel
{
public:
    static constexpr int maxLines = 12;
    static constexpr int maxStages = 8;

    ReverbChannel(int samplerate, ChannelLR channel);

    void setSamplerate(int samplerate);
    void clearBuffers() noexcept;
    // Stores a value; the ones that change lengths or the decay take effect at `updateLines`.
    void setParameter(int index, double value) noexcept;
    double getParameter(int index) const noexcept;
    void updateLines() noexcept;
    // In place is allowed.
    void process(const float* input, float* output, int count) noexcept;

private:
    struct Delay
    {
        std::vector<float> data;
        int write = 0;
        void allocate(int capacity) { data.assign(std::size_t(capacity), 0.0f); }
        void clear() noexcept;
        void push(float v) noexcept;
        float read(double delay) const noexcept; // linear interpolation, 1 <= delay < capacity
    };
    // A sine oscillator by rotation, cheaper than evaluating a sine per sample.
    struct Modulator
    {
        float s = 0.0f, c = 1.0f;
        void start(double phase) noexcept;
        float next(float cosStep, float sinStep) noexcept;
        void renormalise() noexcept;
    };
    struct Rotation
    {
        float cosStep = 1.0f, sinStep = 0.0f;
        explicit Rotation(double radiansPerSample) noexcept;
    };
    struct AllPass
    {
        Delay line;
        double length = 1.0;
        Modulator mod;
    };
    struct Line
    {
        Delay delay;
        double length = 1.0;
        Modulator mod;
        float gain = 0.0f;
        std::array<AllPass, maxStages> diffusers;
    };

    static float runAllPasses(std::array<AllPass, maxStages>& chain, int stages, float x, double modDepth,
                              const Rotation& rotation, float feedback) noexcept;
    uint32_t random(uint32_t& state) const noexcept;

    double rate = 48000.0;
    ChannelLR side;
    std::array<double, parameterCount> values{};
    Delay preDelay;
    std::array<AllPass, maxStages> earlyDiffusers;
    std::array<Line, maxLines> lines;
    std::array<float, maxLines> lineOut{};
    std::array<float, 64> tapGain{};
    std::array<double, 64> tapPosition{};
    int activeLines = 1;
    float lowPassState = 0.0f, highPassState = 0.0f, highPassInput = 0.0f;
};
} // namespace quelto::dsp::diffuse
