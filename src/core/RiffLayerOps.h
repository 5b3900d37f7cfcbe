#pragma once

#include "core/Riff.h"

#include <cstdint>
#include <vector>

// Operations that change a riff's layer slots: add a take, replace bounced layers, fold layers into a
// composite, and mix a selection of layers.
//
// Threads: message thread only, on a riff that the audio thread does not see (a new riff, or a copy of a
// history riff that the caller puts back). None of them takes the history's lock; the caller recomputes the
// waveform peaks afterwards. A layer mask selects slot i by bit i.
namespace quelto::riff_layers
{
// Every per-layer value of one slot, so that slots can be moved, dropped and rebuilt as a whole.
struct LayerSlot
{
    juce::AudioBuffer<float> audio;
    juce::String layerId;
    float gain = 1.0f;
    float bars = 1.0f;
    double bpm = 120.0;
    int32_t player = 1;
    bool muted = false;
    bool ducked = false;
    bool reversed = false;
    bool kickOrigin = false;
    std::vector<KickMidiEvent> kickMidi;
    float faderLevel = 1.0f;
    bool volumeTouched = false;
    bool locked = false;
    uint8_t category = 0;
    uint8_t role = 0;
    uint8_t origin = 0;
    int32_t order = 0;

    bool holdsAudio() const noexcept { return audio.getNumSamples() > 0; }
    // Releases the audio and clears the mixer values; category, role, origin and order stay.
    void clearAudioAndMix();
};

// How a slot whose riff has no layerOrder entry for it is numbered when the slots are taken out.
enum class MissingOrder
{
    fresh, // a new number from the riff's nextLayerOrder
    zero,
};

// Moves the slots out of the riff (its layer buffers become empty), filling missing entries with the
// per-layer defaults.
std::vector<LayerSlot> takeSlots(Riff& riff, MissingOrder missingOrder);
// Copies one slot's values without its audio, for reading.
LayerSlot slotValues(const Riff& riff, int slot);
// Puts slots back: every per-layer list then has exactly one entry per slot. `layers` is not changed.
void putSlots(Riff& riff, std::vector<LayerSlot>&& slots);
// The number of slots holding audio.
int countLayers(const Riff& riff) noexcept;

// The category and origin that a bounce or composite of the given contributor categories takes.
struct BounceClass
{
    InstrumentCategory category = InstrumentCategory::None;
    ClassificationOrigin origin = ClassificationOrigin::Inherited;
};
BounceClass classifyBounce(const std::vector<uint8_t>& contributorCategories) noexcept;

// The category of every masked slot that holds audio and is not muted, in slot order.
std::vector<uint8_t> contributorCategories(const Riff& riff, uint8_t layerMask);

// Adds one layer. Layers whose stored mute is set are dropped first (muting a layer and recording a new
// one replaces it); callers that know the live mixer write its mutes into the riff first. Returns the
// slot, or -1 when all eight slots hold audio.
int merge(Riff& riff, const juce::AudioBuffer<float>& layer, float bars, double bpm, int playerId);

// Replaces the masked layers with their bounce, appended after the slots that are kept. Returns the bounce's
// slot, or -1 when eight slots were kept (or the riff had none).
int commitFX(Riff& riff, const juce::AudioBuffer<float>& bounce, uint8_t layerMask, double bpm, float bars,
             int playerId);

// Folds layers into one composite to make room for a new take: the layers that are neither locked nor of a
// rhythm category, or, when there are none, the unlocked rhythm layers. Locked layers are never folded.
// Returns the composite's slot, or -1 when nothing could be folded.
int sumToSingleLayer(Riff& riff, int playerId);

// Replaces the masked layers with one locked composite in slot 0, followed by the other layers that hold
// audio.
void consolidateSelected(Riff& riff, uint8_t layerMask, int playerId);

// The stereo mix of the masked, unmuted layers at their gain times fader level, as long as the longest;
// shorter layers repeat. Layers recorded at another tempo are first resampled to `bpm` (the riff's tempo by
// default), as playback plays them. Scaled to a peak of 0.99 when it would exceed 1.
void getSelectedLayerComposite(const Riff& riff, juce::AudioBuffer<float>& out, uint8_t layerMask);
void getSelectedLayerComposite(const Riff& riff, juce::AudioBuffer<float>& out, uint8_t layerMask,
                               double bpm);
} // namespace quelto::riff_layers

namespace quelto::riff_layers
{
// A loop resampled to `length` samples (varispeed: length and pitch change together), reading across the
// wrap so that the seam stays continuous. A length below 1 gives an empty buffer.
juce::AudioBuffer<float> resampledLoop(const juce::AudioBuffer<float>& loop, int length);
} // namespace quelto::riff_layers
