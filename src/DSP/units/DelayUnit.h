#pragma once

#include "DSP/units/LagrangeDelayLine.h"
#include "DSP/units/LinearRamp.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace quelto::dsp
{
// A tempo-synchronisable stereo delay with damping, ping-pong and, in dub mode, a gliding time and a
// tape-style wow.
//
// Owners write the fields and call `process` on the audio thread; `prepare` allocates (not real-time).
// Fields are clamped where they are used; a tempo that is not positive counts as 120.
class DelayUnit
{
public:
    static constexpr float divs[4] = {0.25f, 0.5f, 1.0f, 2.0f}; // beats of sync 1..4

    DelayUnit();

    void prepare(const juce::dsp::ProcessSpec& spec);
    // feedInput false lets the tail play out with nothing new entering the loop.
    void process(const juce::dsp::ProcessContextReplacing<float>& context, bool feedInput) noexcept;
    // Clears the line and snaps every time state to the current time.
    void reset() noexcept;
    // The delay time that the fields ask for, in seconds.
    float targetTime() const noexcept;

    LagrangeDelayLine line;
    juce::dsp::Oscillator<float> wowLfo;
    LinearRamp timeRamp;
    float x = 0.5f, y = 0.5f;
    double bpm = 120.0;
    float tapTimeA = 0.25f, tapTimeB = 0.25f;
    int activeTap = 0;
    float tapFade = 1.0f;
    int mode = 0; // 0 tap-switching delay, 1 dub delay
    int syncIndex = 0;
    bool pingPong = false;
    float damping = 0.0f;
    float wowDepth = 0.0f;
    float dampState[2] = {0.0f, 0.0f};
    // Raised by any thread (a pad press), consumed at the next `process`: the line starts silent there.
    std::atomic<bool> clearPending{false};

private:
    void snapTo(float seconds) noexcept;

    double sampleRate = 44100.0;
    float capacitySamples = 4.0f * 44100.0f;
    int preparedChannels = 0;
};
} // namespace quelto::dsp
