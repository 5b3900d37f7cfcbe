#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace quelto::sounds
{
// One recorded note of a factory patch, with its loop: the audio from loopStart to loopEnd repeats exactly.
struct PatchNote
{
    int rootNote = 60;
    int velocity = 127;
    int keyLow = 60, keyHigh = 60;
    int loopStart = 0, loopEnd = 0;
    juce::AudioBuffer<float> audio;
};

struct Patch
{
    juce::String name;
    juce::String target; // "synth" or "bass"
    std::vector<PatchNote> notes;
};

constexpr double patchSampleRate = 44100.0;
constexpr int patchLowNote = 36, patchHighNote = 84, patchSpacing = 3;

std::vector<Patch> factoryPatches();
} // namespace quelto::sounds
