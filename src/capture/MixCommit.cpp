/*
 * Builds new riffs from a source riff and the live mixer. One path fills a blank riff slot by
 * slot, copying what is audible; the other copies the whole riff, writes the live mixer state over
 * the stored one and hands the masked layers to `riff_layers`. The per-slot settings lists may be
 * shorter than the slot count, so two small helpers guard their indexes.
 */
#include "capture/MixCommit.h"

#include "core/RiffLayerOps.h"

namespace quelto::mix_commit
{
namespace
{
// The test is strictly greater: a fader at exactly 0.001 counts as silent, one at 0.002 as
// audible.
constexpr float audibleFader = 0.001f;

template <typename T, typename D>
T entryOr(const std::vector<T>& list, int i, D fallback)
{
    // The cast lets callers pass a plain 0 or 1 for lists with another element type.
    return (size_t)i < list.size() ? list[(size_t)i] : static_cast<T>(fallback);
}

template <typename T>
void setIfPresent(std::vector<T>& list, int i, T value)
{
    // The list keeps its length: an entry that was missing stays missing.
    if ((size_t)i < list.size())
        list[(size_t)i] = value;
}
} // namespace

Riff committedRiff(const Riff& source, const LiveMixer& mixer)
{
    Riff riff;
    riff.name = source.name + " (Mixed)";
    riff.bpm = source.bpm;
    riff.bars = source.bars;
    riff.sourceSampleRate = source.sourceSampleRate;
    riff.source = "Mixer Commit";
    for (int i = 0; i < source.numSlots(); ++i)
    {
        // Slots from `captureSlots` up have no fader, so they count as unmuted at volume 1.0 and
        // are always copied, with touched and locked false.
        const bool inMixer = i < captureSlots;
        const bool muted = inMixer && mixer.faders.muted[(size_t)i];
        const float volume = inMixer ? mixer.faders.volumes[(size_t)i] : 1.0f;
        const bool audible = !muted && volume > audibleFader;
        // Each pass pushes one entry to each list, silent or not, so an index means the same slot
        // in all of them. With slot 1 muted, slot 2 still lands at index 2.
        riff.layerBuffers.push_back(audible ? source.layerBuffers[(size_t)i] : juce::AudioBuffer<float>());
        riff.layerIds.push_back(audible ? entryOr(source.layerIds, i, juce::String()) : juce::String());
        riff.gains.push_back(audible ? entryOr(source.gains, i, 1.0f) : 1.0f);
        riff.layerBars.push_back(audible ? entryOr(source.layerBars, i, source.bars) : source.bars);
        riff.layerBpms.push_back(audible ? entryOr(source.layerBpms, i, source.bpm) : source.bpm);
        riff.layerPlayerIds.push_back(audible ? entryOr(source.layerPlayerIds, i, 1) : 1);
        riff.layerMuted.push_back(false);
        // The samples are copied unscaled; the level travels beside them.
        riff.layerFaderLevels.push_back(audible ? volume : 1.0f);
        riff.layerVolumeTouched.push_back(audible && inMixer && mixer.faders.volumeTouched[(size_t)i]);
        riff.layerLocked.push_back(audible && inMixer && mixer.faders.locked[(size_t)i]);
        riff.layerInstrumentCategories.push_back(audible ? entryOr(source.layerInstrumentCategories, i, 0)
                                                         : 0);
        riff.layerClassificationOrigins.push_back(audible ? entryOr(source.layerClassificationOrigins, i, 0)
                                                          : 0);
        riff.layerCompositeRoles.push_back(audible ? entryOr(source.layerCompositeRoles, i, 0) : 0);
    }
    // Silent slots stay as empty places in the mixer; only the audible ones are layers.
    riff.layers = riff_layers::countLayers(riff);
    return riff;
}

Riff consolidatedRiff(const Riff& source, const LiveMixer& mixer, uint8_t layerMask, int player)
{
    Riff riff(source);
    // The copy carries the source's id until this line; the default constructor of `juce::Uuid`
    // makes a new random one.
    riff.id = juce::Uuid();
    riff.name = source.name + " (Consolidated)";
    riff.source = "Consolidate";
    riff.captureTime = juce::Time::currentTimeMillis();
    riff.audioLoaded.store(true);
    // The composite is built from what is heard now.
    for (int i = 0; i < std::min(captureSlots, riff.numSlots()); ++i)
    {
        if (riff.isSlotFree(i))
            continue;
        // `consolidateSelected` gets the riff but not the mixer, so the live values must be in
        // these lists before it runs.
        setIfPresent(riff.layerMuted, i, mixer.faders.muted[(size_t)i]);
        setIfPresent(riff.layerDucked, i, mixer.pump[(size_t)i]);
        setIfPresent(riff.layerReversed, i, mixer.reversed[(size_t)i]);
        setIfPresent(riff.layerFaderLevels, i, mixer.faders.volumes[(size_t)i]);
        setIfPresent(riff.layerVolumeTouched, i, mixer.faders.volumeTouched[(size_t)i]);
    }
    riff_layers::consolidateSelected(riff, layerMask, player);
    return riff;
}
} // namespace quelto::mix_commit
