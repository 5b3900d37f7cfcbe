#pragma once

#include "DSP/units/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// The units that play back what the effects bus played a moment ago. Each takes a fresh excerpt of the
// history when its pad is pressed (its retrigger flag, raised on the pressing thread and consumed at its
// next process) and plays from it. prepare allocates; process runs on the audio thread without allocating.
namespace quelto::dsp
{
using Block = juce::dsp::AudioBlock<float>;

// The last 32 seconds of the effects bus before the mega effects. Written by the audio thread only.
struct HistoryBuffer
{
    std::vector<float> left, right;
    int writePos = 0;
    int length = 0;

    // Sample `channel` (0 left, 1 right) written `age` samples ago, counting the newest as age 0.
    float at(int channel, int age) const noexcept;
    // The n newest samples, oldest first, into the first n samples of `out` (zeros without a history).
    void copyNewest(std::vector<float>* out, int channels, int n) const noexcept;
};

// A multi-channel capture sized at prepare.
struct Capture
{
    std::vector<float> channels[2];
    int capacity = 0;
    void allocate(int samples);
    float at(int channel, double position) const noexcept;
};

// Plays one of two read offsets with an equal-power crossfade from the other when the offset moves.
struct SlicePlayer
{
    double offsetA = 0.0, offsetB = 0.0;
    int activeOffset = 0;
    float crossfade = 1.0f;
    double position = 0.0;
    float edgeFade = 0.0f, decay = 0.0f;
    double sampleRate = 44100.0;

    void reset() noexcept;
    void request(double offset) noexcept;
    void render(Block& block, size_t i, const Capture& capture, double slice, double wrap) noexcept;
};

struct StutterUnit
{
    enum Mode : int
    {
        stutter = 0,
        freezer = 1
    };
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void setXY(float x, float y) noexcept;
    void process(Block& block, int mode, const HistoryBuffer& history) noexcept;

    Capture capture;
    LinearRamp xSmoother, ySmoother;
    SlicePlayer player;
    std::atomic<double> bpm{120.0};
    std::atomic<bool> retrigger{false};
};

struct GoToUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block, int mode, const HistoryBuffer& history) noexcept;

    Capture capture;
    SlicePlayer player;
    int capturedLength = 0;
    std::atomic<double> bpm{120.0};
    std::atomic<bool> retrigger{false};
};

// Replays the last bar in one of eight orderings of its sixteen slices.
struct SwapUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void setXY(float x, float y) noexcept;
    void process(Block& block, const HistoryBuffer& history) noexcept;

    Capture capture;
    LinearRamp xSmoother, ySmoother;
    double readA = 0.0, readB = 0.0, rateA = 1.0, rateB = 1.0;
    int activeRead = 0;
    float crossfade = 1.0f;
    double sampleRate = 44100.0;
    std::atomic<bool> retrigger{false};
    std::atomic<double> bpm{120.0};
    double position = 0.0, barLength = 0.0, sliceLength = 0.0;
    int currentSlice = -1;
    bool armed = false;
};

// Plays the playing riff's loop (or the whole history) backwards, fading in from the dry signal.
struct ReverseUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(Block& block, const HistoryBuffer& history) noexcept;

    Capture capture;
    std::atomic<bool> retrigger{false};
    double sampleRate = 44100.0;
    std::atomic<double> bpm{120.0};
    std::atomic<float> bars{0.0f};
    double position = 0.0;
    int capturedLength = 0;
    int fadeLength = 0, fadeRemaining = 0;
};

// A turntable stop: a fast start that catches up with the live signal, then a quarter-cosine slow-down.
struct ScratchUnit
{
    void prepare(const juce::dsp::ProcessSpec& spec) noexcept;
    void reset() noexcept;
    // A new gesture, from the pressing thread: it starts at the next `process`, so that a press during a
    // block is never overwritten by that block's own progress.
    void startGesture() noexcept { gestureRequested.store(true, std::memory_order_release); }
    void process(Block& block, const HistoryBuffer& history) noexcept;
    double period() const noexcept;

    double sampleRate = 44100.0;
    double time = 0.0; // samples since the gesture started; audio thread
    double lag = 0.0;  // samples behind the live signal; audio thread
    std::atomic<bool> gestureRequested{false};
    float x = 0.5f, y = 0.5f;
    std::atomic<float> stopSpeed{0.94f};
    std::atomic<double> speed{1.122462048309373};
};
} // namespace quelto::dsp
