/*
 * Holds what the bank file and the patch manifests say, and declares the functions that read them.
 * A bank only lists its patches by name and manifest path; a manifest carries its decoded samples
 * with it, so copying one copies the audio as well.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace quelto
{
struct MultisampleBankPatch
{
    juce::String patchName;
    juce::String manifestPath;
    juce::String target; // "bass" for the bass instrument, anything else for the synth
    int lowNote = 36, highNote = 84;
    int spacingSemitones = 3;
    int velocityLayers = 5;
    int sampleCount = 0;
    bool isOneShot = false;
};

struct MultisampleBank
{
    juce::String name;
    std::vector<MultisampleBankPatch> patches;
    // Set when at least one patch was read.
    bool ok = false;
};

struct MultiSample
{
    juce::AudioBuffer<float> audio; // two channels
    double sampleRate = 44100.0;    // the manifest's rate
    int rootNote = 60;
    int velocity = 100;
    int keyLow = 36, keyHigh = 84;
    // Both ends belong to the band; loadManifest derives it from the velocities of all the
    // samples.
    int velLow = 1, velHigh = 127;
    // In frames; `loopEnd` is the first frame past the loop.
    int loopStart = 0, loopEnd = 0;
    bool isOneShot = true;
    // As loadManifest sets it, never more than `loopStart` or the loop's length, and 0 for a
    // one-shot.
    int crossfadeSamples = 0;
};

struct MultisampleManifest
{
    juce::String patchName;
    double sampleRate = 44100.0;
    int lowNote = 36, highNote = 84;
    int spacingSemitones = 3;
    double sustainSeconds = 0.0, releaseSeconds = 0.0;
    double samplerReleaseMs = 2220.0;
    bool loopEnabled = false;
    double loopStartSeconds = 2.0, loopLengthSeconds = 3.0;
    // True when at least one sample was decoded; without it no note starts.
    bool loaded = false;
    std::vector<MultiSample> samples;
};

// Finds and reads the multisample bank and its patches. Message thread (decodes files); no state.
struct MultisampleLibrary
{
    static constexpr const char* bankFileName = "quelto_bank.json";
    static constexpr const char* manifestFileName = "resampler_manifest.json";

    static juce::File resolveBankRoot();
    static MultisampleBank parseBank(const juce::File& bankFile);
    static MultisampleBank loadBank(const juce::File& root);
    static juce::File resolvePatchDir(const juce::String& patchName);
    static MultisampleManifest loadPatch(const MultisampleBank& bank, const juce::String& patchName);
    static MultisampleManifest loadManifest(const juce::File& manifestFile);
    static void deriveVelocityBands(MultisampleManifest& manifest);
};
} // namespace quelto
