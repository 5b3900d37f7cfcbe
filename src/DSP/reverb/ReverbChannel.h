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
    static constexpr int controlInterval = 16; // samples between moves of the modulated read positions
    using Interval = std::array<float, controlInterval>;

    struct Delay
    {
        std::vector<float> data;
        int size = 1; // the part of `data` in use: a ring no longer than the delay keeps the cache warm
        int write = 0;
        int dirty = 0; // every sample from here on is zero, so that clearing a short ring stays cheap
        void allocate(int capacity)
        {
            data.assign(std::size_t(capacity), 0.0f);
            size = dirty = capacity;
        }
        // Uses only the first `active` samples; what they hold plays on, out of order, until overwritten.
        // What lies beyond them is cleared bit by bit (`tidy`), so that a ring that grows again soon plays
        // what it held a moment ago, and one that grows later plays silence there.
        void use(int active) noexcept;
        // Clears up to `budget` samples of what a shrunk ring left beyond its end.
        void tidy(int budget) noexcept;
        void clear() noexcept;
        void push(float v) noexcept;
        float read(double delay) const noexcept; // linear interpolation, 1 <= delay < capacity
        // The sample `whole` + `frac` back, linearly interpolated; whole must lie in 1..capacity - 2.
        float tap(int whole, float frac) const noexcept
        {
            int a = write - whole;
            a += a < 0 ? size : 0;
            const int b = a == 0 ? size - 1 : a - 1;
            return data[std::size_t(a)] + frac * (data[std::size_t(b)] - data[std::size_t(a)]);
        }
        // `tap` for the next `count` samples at once, as if each were pushed after its read; exact only
        // while whole >= count, so that no read reaches a sample of this run.
        void tapRun(int whole, float frac, float* out, int count) const noexcept;
        void pushRun(const float* values, int count) noexcept;
        // An all-pass over the next `count` samples of `x`, in place: each reads the line as `tapRun`, and
        // what enters the line is pushed as `pushRun` would, in one pass where neither run crosses the
        // ring's end. The same conditions as `tapRun`.
        void allPassRun(int whole, float frac, float* x, int count, float feedback) noexcept;

        // `tapRun`, `pushRun` and `allPassRun` over one whole control interval: with the length fixed and
        // the samples in the caller's own array, the loops run in vector lanes without checks of overlap
        // wherever the runs read and written lie within the ring, as they mostly do. The same conditions
        // as `tapRun`.
        void tapInterval(int whole, float frac, Interval& out) const noexcept;
        void pushInterval(const Interval& values) noexcept;
        void allPassInterval(int whole, float frac, Interval& x, float feedback) noexcept;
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
    // A modulated read position, moved once per control interval.
    struct Sweep
    {
        Modulator mod;
        int whole = 1;
        float frac = 0.0f;
        void steer(double length, double depth, const Rotation& rotation, int capacity) noexcept;
    };
    struct AllPass
    {
        Delay line;
        double length = 1.0;
        Sweep sweep;
    };
    struct Line
    {
        Delay delay;
        double length = 1.0;
        Sweep sweep;
        float gain = 0.0f;
        std::array<AllPass, maxStages> diffusers;
    };

    // The parameters as the sample loop uses them, derived once per call of `process`.
    struct Settings
    {
        float inputGain = 1.0f;
        double preDelay = 1.0;
        int taps = 0, earlyStages = 0, lateStages = 0;
        double earlyDepth = 0.0, lineDepth = 0.0, lateDepth = 0.0;
        Rotation earlySweep{0.0}, lineSweep{0.0}, lateSweep{0.0};
        float earlyFeedback = 0.0f, lateFeedback = 0.0f;
        float dryGain = 0.0f, earlyGain = 0.0f, mainGain = 0.0f;
        float lowPass = 1.0f;  // one-pole coefficient; 1 passes everything
        float highPass = 0.0f; // one-pole coefficient; 0 is off
    };

    Settings settings() const noexcept;
    void steer(const Settings& k) noexcept;
    void tidy(int count) noexcept;
    float early(const Settings& k, float dry) noexcept;
    // `early` for up to one control interval at once, the same sums; without taps, and with the pre-delay's
    // ring longer than its delay and the run together (see `earlyRunFits`).
    void earlyRun(const Settings& k, const float* dry, float* out, int count) noexcept;
    bool earlyRunFits(const Settings& k, int count) const noexcept;
    float late(const Settings& k, float input) noexcept;
    // `late` for up to one control interval at once, the same sums in the same order; needs every delay
    // of the late field at least `count` long (see `lateRunFits`). `wholeInterval` when count is the whole
    // control interval.
    template <bool wholeInterval>
    void lateRun(const Settings& k, const float* input, float* output, int count) noexcept;
    bool lateRunFits(const Settings& k, int count) const noexcept;
    float filter(const Settings& k, float wet) noexcept;
    static float runAllPasses(std::array<AllPass, maxStages>& chain, int stages, float x,
                              float feedback) noexcept;
    static void steerAllPasses(std::array<AllPass, maxStages>& chain, int stages, double depth,
                               const Rotation& rotation) noexcept;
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
    int untilSteer = 0; // samples left in the current control interval
};
} // namespace quelto::dsp::diffuse
