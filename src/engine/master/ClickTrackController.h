#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// The metronome: a 50 ms sine click on every beat, a higher and louder one on the first beat of each bar.
// Audio thread.
class ClickTrackController
{
public:
    static constexpr double clickSeconds = 0.05;
    static constexpr int fadeSamples = 100;
    static constexpr double accentHz = 1122.4620483093731; // a whole tone above 1 kHz
    static constexpr double beatHz = 1000.0;
    static constexpr float accentAmplitude = 0.5f;
    static constexpr float beatAmplitude = 0.25f;

    // Adds a click for every whole beat b with beatStart <= b < beatEnd, at the sample where it falls, and
    // continues a click begun in an earlier block. A playhead that wrapped (beatEnd < beatStart) clicks at
    // the block's start. The tempo is implied by the beat span; `bpm` is not used.
    void process(juce::AudioBuffer<float>& buffer, double bpm, double beatStart, double beatEnd,
                 bool metronomeOn, bool isPlaying, float level, int numSamples) noexcept;

    // Any thread: the click under way when the next block starts goes on from a phase of zero. The
    // MIXER page asks for it as its metronome switch turns on. Real-time safe.
    void resetPhase() noexcept { phaseResetRequest.store(true, std::memory_order_relaxed); }

    double sampleRate = 0.0;

private:
    void start(int64_t beat) noexcept;
    void render(juce::AudioBuffer<float>& buffer, int from, int to, float level) noexcept;

    double phase = 0.0;
    std::atomic<bool> phaseResetRequest{false};
    int remaining = 0;
    int beatInBar = 0;
    // The beat that clicked last and the block end it was found in, so that a host position which
    // repeats a block edge within rounding does not click a beat twice.
    int64_t lastBeat = INT64_MIN;
    double lastBeatEnd = 0.0;
};
