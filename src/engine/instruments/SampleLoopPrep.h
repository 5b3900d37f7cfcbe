#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quelto
{
// Prepares a recorded instrument sample for looped playback. Message thread; no state.
struct SampleLoopPrep
{
    // Loop points on zero crossings near the requested times, or both -1 when no loop fits.
    static void findLoop(const juce::AudioBuffer<float>& audio, double sampleRate, juce::int64& loopStart,
                         juce::int64& loopEnd, double startSeconds, double lengthSeconds);

    // Raises the part from loopStart on when it is clearly quieter than the head; returns the gain in dB.
    static double applyTailGain(juce::AudioBuffer<float>& audio, double sampleRate, juce::int64 loopStart,
                                double maxBoostDb, double targetPeakDb, int rampSamples);
};
} // namespace quelto
