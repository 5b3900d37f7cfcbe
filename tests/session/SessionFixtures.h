#pragma once

#include "core/Riff.h"
#include "support/MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace quelto::test
{
// A home folder of its own for one test: every path the instrument derives from HOME (documents, scenes,
// jams) lands in it, and it is removed afterwards.
class ScratchHome
{
public:
    ScratchHome() : previous(juce::SystemStats::getEnvironmentVariable("HOME", {}))
    {
        folder = juce::File::createTempFile("quelto-home");
        folder.getChildFile("Documents").createDirectory();
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScratchHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File documents() const { return folder.getChildFile("Documents").getChildFile("Quelto"); }

    juce::File folder;

private:
    juce::String previous;
};

// Noise already on the 24-bit grid, so that a layer reads back from FLAC sample for sample and its content
// id can be checked against the file.
inline juce::AudioBuffer<float> gridNoise(int channels, int samples, juce::int64 seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, static_cast<float>(random.nextInt({-4000000, 4000000})) / 8388608.0f);
    return buffer;
}

// A riff of `slots` layers of grid noise, as capture makes it.
inline Riff makeRiff(int slots, int samples = 4800, juce::int64 seed = 1, double rate = 48000.0)
{
    Riff riff;
    riff.id = juce::Uuid();
    riff.name = "riff";
    riff.sourceSampleRate = rate;
    riff.layers = slots;
    for (int slot = 0; slot < slots; ++slot)
    {
        // Unsigned arithmetic: random seeds may be any 64-bit value, and their products wrap by design.
        const auto layerSeed = juce::int64(juce::uint64(seed) * 100u + juce::uint64(slot));
        riff.layerBuffers.push_back(gridNoise(slot % 2 == 0 ? 2 : 1, samples, layerSeed));
        riff.gains.push_back(1.0f);
        riff.layerBars.push_back(1.0f);
    }
    riff.computePeaks();
    return riff;
}
} // namespace quelto::test
