/*
 * Delays up to two channels through a damped feedback loop and adds the repeats to the dry signal.
 * Each block first turns the fields into one target time: mode 1 glides a single read position
 * towards it, any other mode crossfades between two taps on the same line. Each channel then reads
 * the line, damps the result, writes it back with the new input and mixes it into the block.
 * `prepare` has to come first, as it sizes the line and sets the channel count, which starts at 0
 * and lets no channel through.
 */
#include "DSP/units/DelayUnit.h"

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
namespace
{
constexpr double capacitySeconds = 4.0;
constexpr double tapFadeSeconds = 0.05;
constexpr float tapSwitchAbove = 0.001f; // seconds
} // namespace

DelayUnit::DelayUnit()
{
    wowLfo.initialise([](float phase) { return std::sin(phase); });
    wowLfo.setFrequency(2.0f, true);
}

void DelayUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const int capacity = int(sampleRate * capacitySeconds);
    capacitySamples = float(capacity);
    line.setMaximumDelayInSamples(capacity);
    // `process` takes this as an upper limit on its channels, so it never indexes past the line's
    // buffers.
    preparedChannels = int(std::max<juce::uint32>(1, spec.numChannels));
    line.prepare(
        {sampleRate, std::max<juce::uint32>(1, spec.maximumBlockSize), juce::uint32(preparedChannels)});
    wowLfo.prepare({sampleRate, std::max<juce::uint32>(1, spec.maximumBlockSize), 1});
    wowLfo.setFrequency(2.0f, true);
    timeRamp.length = int(sampleRate * 0.05);
    line.reset();
    dampState[0] = dampState[1] = 0.0f;
    snapTo(0.25f);
}

// Puts both time mechanisms at the same place, so neither mode has a glide or fade left over. A
// `tapFade` of 1 means that no crossfade is running.
void DelayUnit::snapTo(float seconds) noexcept
{
    timeRamp.snap(seconds);
    tapTimeA = tapTimeB = seconds;
    activeTap = 0;
    tapFade = 1.0f;
}

void DelayUnit::reset() noexcept
{
    line.reset();
    dampState[0] = dampState[1] = 0.0f;
    wowLfo.reset();
    snapTo(targetTime());
}

float DelayUnit::targetTime() const noexcept
{
    const double tempo = std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0;
    const int sync = std::clamp(syncIndex, 0, 4);
    // Sync 3 is one beat, 0.5 s at a tempo of 120. Two beats at 30 would take 4 s and are held to
    // 3.8 s, inside the line's capacity.
    if (sync > 0)
        return float(std::min(divs[sync - 1] * 60.0 / tempo, capacitySeconds * 0.95));
    return 0.01f + 1.99f * saneValue(x, 0.0f, 1.0f, 0.5f);
}

void DelayUnit::process(const juce::dsp::ProcessContextReplacing<float>& context, bool feedInput) noexcept
{
    const float t = targetTime();
    // The exchange takes the request and lowers the flag in one step, so a press that arrives
    // later stays pending for the next block.
    if (clearPending.exchange(false, std::memory_order_acquire))
    {
        line.reset();
        dampState[0] = dampState[1] = 0.0f;
        snapTo(t);
    }
    float feedback, wowScale;
    const float level = saneValue(y, 0.0f, 1.0f, 0.5f);
    if (mode == 1)
    {
        timeRamp.setTarget(t);
        feedback = std::min(level, 0.99f);
        wowScale = saneValue(wowDepth, 0.0f, 0.05f, 0.0f) * 3.0f;
    }
    else
    {
        const float activeTime = activeTap == 0 ? tapTimeA : tapTimeB;
        // The idle tap takes the new time while it is silent, then the roles swap. A change that
        // arrives during a fade waits for a later block, because moving a tap that still sounds
        // would click.
        if (std::abs(t - activeTime) > tapSwitchAbove && tapFade >= 1.0f)
        {
            (activeTap == 0 ? tapTimeB : tapTimeA) = t;
            activeTap = 1 - activeTap;
            tapFade = 0.0f;
        }
        feedback = std::min(level, 0.95f);
        wowScale = 0.0f;
    }
    // Dub mode adds 0.15, so its repeats lose some treble even with `damping` at 0.
    const float damp = mode == 1 ? std::clamp(saneValue(damping, 0.0f, 1.0f, 0.0f) + 0.15f, 0.0f, 0.95f)
                                 : saneValue(damping, 0.0f, 0.99f, 0.0f);
    const float fadeStep = float(1.0 / (sampleRate * tapFadeSeconds));
    const float maxDelay = capacitySamples - 4.0f;

    auto block = context.getOutputBlock();
    // Only the first two channels are delayed; the buses that use the unit are stereo.
    const int channels = std::min({int(block.getNumChannels()), 2, preparedChannels});
    const int n = int(block.getNumSamples());
    // Between switches of tap the taps' times and gains hold for the whole block.
    const bool settled = tapFade >= 1.0f;
    // The lower limit of one sample matters because a straight loop reads the line before writing
    // it: at delay 0 the slot would still hold its oldest content.
    const float delayA = std::clamp(tapTimeA * float(sampleRate), 1.0f, maxDelay);
    const float delayB = std::clamp(tapTimeB * float(sampleRate), 1.0f, maxDelay);
    // Between switches only the sounding tap is read: the silent one's gain is cos(pi/2), which in float is
    // -4.4e-8 rather than 0, far below anything heard.
    if (settled)
        line.setDelay(activeTap == 0 ? delayA : delayB); // once, rather than with every sample read
    for (int i = 0; i < n; ++i)
    {
        // The wow is the dub delay's alone.
        const float m = mode == 1 ? wowLfo.processSample(0.0f) : 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            float* data = block.getChannelPointer(size_t(c));
            const float v = data[i];
            float s;
            if (mode == 1)
            {
                const float delay = (timeRamp.next() + wowScale * m) * float(sampleRate);
                s = line.popSample(c, std::clamp(delay, 1.0f, maxDelay), true);
            }
            else if (settled)
            {
                s = line.popSample(c, -1.0f, true); // at the delay set above
            }
            else
            {
                // Only the second read moves the position on. Both taps thus look back from the
                // same point, and the line advances once per sample, in step with the write.
                const float a = line.popSample(c, delayA, false);
                const float b = line.popSample(c, delayB, true);
                tapFade = std::min(1.0f, tapFade + (tapFade < 1.0f ? fadeStep : 0.0f));
                const float theta =
                    (activeTap == 0 ? 1.0f - tapFade : tapFade) * juce::MathConstants<float>::halfPi;
                // The squares of the two gains add up to 1, which keeps the power steady when the
                // taps carry unrelated material.
                s = a * std::cos(theta) + b * std::sin(theta);
            }
            // A one-pole low-pass inside the loop: each pass filters the signal again, so later
            // repeats are darker. At a `damp` of 0 it passes unchanged.
            s = s * (1.0f - damp) + dampState[c] * damp;
            dampState[c] = s;
            const float loopInput = s * feedback + (feedInput ? v : 0.0f);
            // Ping-pong writes to the opposite channel's line, so repeats alternate sides; each
            // line still gets one write per sample.
            line.pushSample(pingPong && channels == 2 ? 1 - c : c, loopInput);
            data[i] = v + s * level;
        }
    }
    // Checking once per block is enough: a non-finite state survives even a `damp` of 0, since NaN
    // or infinity times 0 is NaN.
    if (!std::isfinite(dampState[0]) || !std::isfinite(dampState[1]))
    {
        line.reset(); // never let one bad sample circulate
        dampState[0] = dampState[1] = 0.0f;
    }
}
} // namespace quelto::dsp
