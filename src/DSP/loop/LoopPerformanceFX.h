#pragma once

#include "DSP/units/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Performance effects on the effects bus, switched from a pad controller and the clients rather than the
// pads: a high-pass sweep, a slow low-pass sweep, a reverse of the playing loop and a beat repeat.
//
// The toggles may be written from any thread and are read once per block; `process` runs on the audio
// thread and allocates nothing; `prepare` allocates (audio stopped). With everything off and all ramps
// settled the block passes bit for bit.
class LoopPerformanceFX
{
public:
    enum RepeatDivision : int
    {
        Off = 0,
        Eighth = 1,
        Sixteenth = 2,
        ThirtySecond = 3,
    };

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process(juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<bool> highPass{false};
    std::atomic<bool> lowPass{false};
    std::atomic<bool> reverse{false};
    std::atomic<int> repeatDivision{Off};
    std::atomic<double> bpm{120.0};
    std::atomic<float> reverseBars{0.0f};

private:
    void record(const float* left, const float* right, int n) noexcept;
    void copyBeforeBlock(std::vector<float>& target, int capacity, int count, int blockLength) noexcept;
    void updateTimeState(bool reverseOn, int division, int n) noexcept;
    void processTimeStage(float* left, float* right, int n) noexcept;
    void processHighPassStage(float* left, float* right, int n) noexcept;
    void processLowPassStage(float* left, float* right, int n) noexcept;
    bool timeStageNeeded() const noexcept;

    double sampleRate = 48000.0;
    bool highPassWasOn = false, repeating = false, reverseWasActive = false, timeActive = false,
         reverseActive = false;
    // The time stage keeps playing the source and direction it faded in with until its ramp has run out.
    bool fadingRepeat = false, fadingReverse = false;
    int historyLength = 0, writePos = 0;
    std::vector<float> history;
    int reverseCapacity = 0, reverseLength = 0;
    std::vector<float> reverseBuffer;
    int repeatCapacity = 0, repeatLength = 0, repeatSlice = 0;
    std::vector<float> repeatBuffer;
    int timePosition = 0;
    juce::dsp::StateVariableTPTFilter<float> highPassFilter1, highPassFilter2, lowPassFilter1, lowPassFilter2;
    quelto::dsp::LinearRamp highPassRamp, lowPassRamp, timeRamp;
};
