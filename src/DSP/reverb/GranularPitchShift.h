#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

namespace quelto::dsp
{
// A small granular pitch shifter: a few Hann-windowed grains, staggered by a third of a grain, each
// reading the recent input at `ratio` times its speed.
//
// Threads: `prepare` allocates (not real-time); `processBlock` is real-time safe.
class GranularPitchShift
{
public:
    void prepare(double sampleRate, int channels, int blockSize, int grainMs, int grains, float jitterMs);
    // Clears the history and restarts every grain.
    void reset() noexcept;
    // Processes min(input, output, prepared) channels; output may not be input.
    void processBlock(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output) noexcept;

    void setGrainCount(int grains) noexcept;
    float targetSemitones = 12.0f;

private:
    void restartGrain(size_t g) noexcept;

    double sampleRate = 48000.0;
    int numChannels = 2;
    int blockSize = 0;
    int grainLength = 32;
    int numGrains = 4;
    int spawnInterval = 1;
    int baseDelay = 32;
    int jitter = 0;
    int bufferLength = 0;
    juce::AudioBuffer<float> buffer;
    int writeIndex = 0;
    std::vector<float> window;
    std::mt19937 rng{12648430u};
    std::vector<double> grainPhase;
    std::vector<int> grainCountdown;
    std::vector<int> grainDelay;
    int spawnCounter = 0;
    float smoothedSemitones = 12.0f;
    double ratio = 2.0;
    double smoothedRatio = 2.0;
};
} // namespace quelto::dsp
