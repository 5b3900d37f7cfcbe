#pragma once

#include "core/Riff.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

// A layer's audio is named by its content: the SHA-256 of its shape, rate and samples. Each jam keeps every
// distinct layer once in its layer store, with an index of the riffs that refer to it; a layer that no riff
// refers to any more moves to the jam's layer trash.
//
// Threads: the index functions run on the disk thread only; the rest on any thread but the audio thread.
namespace quelto::layer_identity
{
struct IndexEntry
{
    juce::String id;
    std::vector<juce::String> refs; // riff id texts, in the order added
};

juce::String computeLayerId(const juce::AudioBuffer<float>& buffer, double sampleRate);
// Gives every slot that holds audio and has no id its id; resizes the ids to the slots.
void assignMissingLayerIds(Riff& riff);
// True for 64 lower-case hexadecimal digits: the only ids taken from files.
bool isValidLayerId(const juce::String& layerId);

// jamDir/layers/<first two digits>/<id>.flac. Touches no disk. An invalid id gives an invalid file.
juce::File layerStoreFile(const juce::String& jamDir, const juce::String& layerId);
// jamDir/.trash/layers/<first two digits>/<id>.flac.
juce::File layerTrashFile(const juce::String& jamDir, const juce::String& layerId);
// The older per-riff layer file: jamDir/riff_<riff id>_layer_<slot>.flac.
juce::File legacyLayerFile(const juce::String& jamDir, const juce::Uuid& riffId, int slot);
// The file to read a slot from: the store file when it exists, else the same layer in the layer trash, else
// the older per-riff file.
juce::File layerFileFor(const juce::String& jamDir, const juce::String& layerId, const juce::Uuid& riffId,
                        int slot);

juce::File indexFile(const juce::String& jamDir);
std::vector<IndexEntry> loadIndex(const juce::File& index);
// Moves the store files of entries without refs to the layer trash and drops those entries.
void trashZeroRefEntries(std::vector<IndexEntry>& entries, const juce::String& jamDir);
bool saveIndex(const juce::File& index, const std::vector<IndexEntry>& entries);

// The index says afterwards that the riff refers to exactly these layers. A named layer that an earlier
// index change had moved to the layer trash is brought back first.
void updateIndexForManifest(const std::vector<juce::String>& layerIds, const juce::Uuid& riffId,
                            const juce::String& jamDir);
void removeRiffFromIndex(const juce::Uuid& riffId, const juce::String& jamDir);

// Brings a layer back from the jam's layer trash when its store file is missing; returns whether the store
// file exists afterwards.
bool restoreFromTrash(const juce::String& jamDir, const juce::String& layerId);
} // namespace quelto::layer_identity
