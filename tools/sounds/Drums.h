#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace quelto::sounds
{
// One factory drum sound: where it goes and how it is made.
struct DrumSound
{
    const char* folder;
    const char* name;
    std::function<juce::AudioBuffer<float>(double sampleRate)> render;
};

std::vector<DrumSound> factoryDrums();
} // namespace quelto::sounds
