#pragma once

#include "engine/instruments/DrumSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <random>
#include <vector>

namespace quelto
{
struct DrumSampleData
{
    juce::AudioBuffer<float> buffer; // two channels; a mono file in both
    double sampleRate = 0.0;
    bool valid = false;
};

// Where the drum samples live and what each pad may play. Message thread only.
class DrumSampleLibrary
{
public:
    static constexpr const char* peakCacheName = "pelvane_norm_cache.json";

    void refresh();
    juce::File rootFile() const;
    const std::vector<juce::File>& filesForSlot(int pad) const;
    int randomPoolIndex(int pad) const;
    DrumSampleData loadSample(int pad, const juce::File& file) const;
    DrumSampleData loadRandomSample(int pad) const;
    int getSampleCount(int pad) const { return int(filesForSlot(pad).size()); }
    bool slotHasSamples(int pad) const { return getSampleCount(pad) > 0; }
    void setRootForTests(const juce::File& root);

private:
    void scanIfNeeded() const;
    void loadPeakCache() const;
    float cachedPeak(const juce::File& file) const;

    juce::File rootOverride;
    mutable std::array<std::vector<juce::File>, numDrumPads> pools;
    mutable bool scanned = false;
    mutable std::mt19937 rng; // default seed: the first kit is the same at every start
    mutable std::map<juce::String, float> peakCache;
    mutable bool peakCacheLoaded = false;
};

// Decodes a WAV or FLAC file (by extension) into two channels; invalid data when it cannot. A FLAC file that
// is cut short or garbled is logged and gives invalid data, as a missing one does.
DrumSampleData decodeStereo(const juce::File& file);
} // namespace quelto
