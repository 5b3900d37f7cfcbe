/*
 * Turns a Riff into the self-contained copy that playback reads, and answers questions about its
 * layers. `copyOf` copies the values and the samples first and builds the stretchers from them
 * last. The getters read the copied vectors; a layer without an entry there gets a riff-wide or
 * neutral value.
 */
#include "engine/playback/PlayingRiff.h"

std::unique_ptr<PlayingRiff> PlayingRiff::copyOf(const Riff& riff, int continuingLayers, int maxBlockSize)
{
    auto copy = std::make_unique<PlayingRiff>();
    copy->id = riff.id;
    copy->gains = riff.gains;
    copy->bpm = riff.bpm;
    copy->sourceSampleRate = riff.sourceSampleRate;
    copy->bars = riff.bars;
    // Atomics can be neither copied nor moved, so the vector is made at its final size and filled
    // element by element. Relaxed stores are enough, as `install` publishes the finished copy with
    // a release store.
    copy->layerBars = std::vector<std::atomic<float>>(riff.layerBars.size());
    for (size_t i = 0; i < riff.layerBars.size(); ++i)
        copy->layerBars[i].store(riff.layerBars[i], std::memory_order_relaxed);
    copy->layerBpms = riff.layerBpms;
    copy->layerKickOrigin.assign(riff.layerKickOrigin.begin(), riff.layerKickOrigin.end());
    copy->layerCategories = riff.layerInstrumentCategories;
    copy->layerBuffers.resize(riff.layerBuffers.size());
    for (size_t i = 0; i < riff.layerBuffers.size(); ++i)
        copy->layerBuffers[i].makeCopyOf(riff.layerBuffers[i]); // owns its samples, whatever the source did
    copy->fadeInRemaining = fadeInSamples;
    copy->continuingLayers = continuingLayers;
    // Must come after the buffer copies, whose channel and sample counts decide which layers get a
    // stretcher.
    copy->buildStretch(maxBlockSize);
    return copy;
}

void PlayingRiff::buildStretch(int maxBlockSize)
{
    stretch.clear();
    stretch.resize(layerBuffers.size());
    for (size_t i = 0; i < layerBuffers.size(); ++i)
        if (layerBuffers[i].getNumSamples() > 0 && layerBuffers[i].getNumChannels() > 0)
            stretch[i] = std::make_unique<LayerStretchState>(layerBuffers[i].getNumChannels(), maxBlockSize);
}

float PlayingRiff::barsOf(int layer) const noexcept
{
    // The cast turns a negative index into a huge one, so -1 takes the fallback just like an index
    // past the end.
    return size_t(layer) < layerBars.size() ? layerBars[size_t(layer)].load(std::memory_order_relaxed) : bars;
}

double PlayingRiff::bpmOf(int layer) const noexcept
{
    return size_t(layer) < layerBpms.size() ? layerBpms[size_t(layer)] : bpm;
}

float PlayingRiff::gainOf(int layer) const noexcept
{
    return size_t(layer) < gains.size() ? gains[size_t(layer)] : 1.0f;
}

bool PlayingRiff::isKickSource(int layer) const noexcept
{
    return categoryOf(layer) == quelto::InstrumentCategory::Kick ||
           (size_t(layer) < layerKickOrigin.size() && layerKickOrigin[size_t(layer)] != 0);
}

quelto::InstrumentCategory PlayingRiff::categoryOf(int layer) const noexcept
{
    return size_t(layer) < layerCategories.size() ? quelto::InstrumentCategory(layerCategories[size_t(layer)])
                                                  : quelto::InstrumentCategory::None;
}
