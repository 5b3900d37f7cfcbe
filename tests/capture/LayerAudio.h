#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Layer audio for the capture tests: `samples` of `value` on each of `channels` channels.
inline juce::AudioBuffer<float> constant(float value, int samples = 16, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), value, samples);
    return buffer;
}
