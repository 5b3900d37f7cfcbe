#pragma once

#include <array>
#include <vector>

// One chorus voice: a delay of 0.7 to 4.9 ms swept by a triangle, read through an all-pass interpolator
// and smoothed by a one-pole low-pass. Real-time safe after `setUp`.
class Chorus
{
public:
    void setUp(float sampleRate, float rateHz, float startPhase);
    float process(float* sample) noexcept;
    // `process` for each of `count` samples, the voice's state held in registers meanwhile.
    void process(const float* input, float* output, int count) noexcept;

    float rate = 0.5f;
    float lfoStep = 0.0f;
    float lfoPhase = 0.0f;
    float lfoSign = 1.0f;

private:
    std::vector<float> line;
    int write = 0;
    float sampleRate = 44100.0f;
    float delayTime = 7.0f; // ms
    float previousOutput = 0.0f;
    float lowPassState = 0.0f;
};

// Two stereo stages of chorus voices, each through a DC blocker, added to the dry signal.
//
// `setUpChorus` allocates (not real-time); `process` is real-time safe.
class ChorusEngine
{
public:
    void setUpChorus(float sampleRate);
    // One stereo sample in place.
    void process(float* left, float* right) noexcept;
    // The same for `count` stereo samples in place, voice by voice: each voice hears only its own input,
    // so the sound is that of `process` sample after sample.
    void process(float* left, float* right, int count) noexcept;

    Chorus chorus1L, chorus1R, chorus2L, chorus2R;
    bool stage1Enabled = false, stage2Enabled = false;

private:
    struct DcBlocker
    {
        float previousInput = 0.0f, previousOutput = 0.0f;
        float process(float x) noexcept
        {
            previousOutput = x - previousInput + 0.995f * previousOutput;
            previousInput = x;
            return previousOutput;
        }
    };
    std::array<DcBlocker, 4> blockers;
};
