#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quelto
{
// What a layer holds. Kick is the drum machine's kick bus captured on its own; it counts as drums wherever
// kinds are compared.
enum class InstrumentCategory : uint8_t
{
    None = 0,
    Drums = 1,
    Bass = 2,
    Other = 3,
    Kick = 4,
};

enum class CompositeRole : uint8_t
{
    None = 0,
    Drums = 1,
    Bass = 2,
    Kick = 3,
};

enum class ClassificationOrigin : uint8_t
{
    None = 0,
    Classifier = 1,
    Inherited = 2,
    Mixed = 3,
    Explicit = 4,
};

// The composite role that holds layers of `category`.
CompositeRole compositeRoleFor(InstrumentCategory category) noexcept;

struct KickMidiEvent
{
    int64_t pos = 0; // sample position of the hit within the layer
    uint8_t vel = 0;
};

// The text form of ids on disk and on the wire: 32 lower-case hexadecimal digits, no dashes.
juce::String riffIdToText(const juce::Uuid& id);

// An atomic that a copy reads and an assignment writes by value, so that a record holding one keeps the copy
// and move the compiler writes for it. Each value is copied atomically on its own, not with the rest of the
// record.
template <typename T>
struct CopyableAtomic : std::atomic<T>
{
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;

    CopyableAtomic(const CopyableAtomic& other) noexcept : std::atomic<T>(other.load()) {}
    CopyableAtomic& operator=(const CopyableAtomic& other) noexcept
    {
        this->store(other.load());
        return *this;
    }
};

// What a riff is apart from its audio and whether that is loaded: all that its manifest stores, and so
// all that a save copies off the message thread.
struct RiffMetadata
{
    juce::Uuid id;
    juce::String name;
    std::vector<juce::String> layerIds;
    std::vector<float> gains;
    double bpm = 120.0;
    float bars = 1.0f;
    int64_t captureTime = 0;
    int32_t layers = 1;
    std::vector<float> layerBars;
    std::vector<double> layerBpms;
    std::vector<int32_t> layerPlayerIds;
    std::vector<bool> layerMuted;
    std::vector<bool> layerDucked;
    std::vector<bool> layerReversed;
    std::vector<bool> layerKickOrigin;
    std::vector<std::vector<KickMidiEvent>> layerKickMidi;
    std::vector<float> layerFaderLevels;
    std::vector<bool> layerVolumeTouched;
    std::vector<bool> layerLocked;
    std::vector<uint8_t> layerInstrumentCategories;
    std::vector<uint8_t> layerCompositeRoles;
    std::vector<uint8_t> layerClassificationOrigins;
    std::vector<int32_t> layerOrder;
    int32_t nextLayerOrder = 0;
    double sourceSampleRate = 44100.0;
    juce::String source = "Microphone";
    std::vector<std::vector<float>> waveformPeaks;
};
} // namespace quelto

// One captured loop: up to eight layer slots with parallel per-layer lists. A list shorter than
// `layerBuffers` reads as its per-layer default for the missing entries (the layerXxx accessors below).
//
// Threads: built and changed on the message thread (and in place by the disk thread for loading and
// eviction, under the history's lock); the audio thread never sees a Riff, only its own copy of the audio.
class Riff : public quelto::RiffMetadata
{
public:
    static constexpr int maxLayers = 8;
    static constexpr int peaksPerLayer = 64;

    Riff();
    Riff(const Riff& other) = default;
    Riff(Riff&& other) noexcept = default;
    Riff& operator=(const Riff& other) = default;
    Riff& operator=(Riff&& other) noexcept = default;
    ~Riff() = default;

    // A copy whose layer buffers own their samples, sharing no memory with this riff.
    Riff deepCopy() const;

    // Rebuilds `waveformPeaks`: 64 per-bin absolute maxima for every slot, zeros for a free slot.
    void computePeaks();

    bool isSlotFree(int slot) const noexcept;
    // The slots that hold audio, a bit per slot; 0 for a riff without any.
    uint8_t heldSlotMask() const noexcept;
    int numSlots() const noexcept { return static_cast<int>(layerBuffers.size()); }

    // Per-layer values with the defaults for lists that are too short.
    float gainOf(int slot) const noexcept;
    float barsOf(int slot) const noexcept;
    double bpmOf(int slot) const noexcept;
    int playerOf(int slot) const noexcept;
    bool mutedOf(int slot) const noexcept;
    bool duckedOf(int slot) const noexcept;
    bool reversedOf(int slot) const noexcept;
    bool kickOriginOf(int slot) const noexcept;
    float faderLevelOf(int slot) const noexcept;
    bool volumeTouchedOf(int slot) const noexcept;
    bool lockedOf(int slot) const noexcept;
    quelto::InstrumentCategory categoryOf(int slot) const noexcept;
    quelto::CompositeRole compositeRoleOf(int slot) const noexcept;
    quelto::ClassificationOrigin originOf(int slot) const noexcept;

    // Hands out the next stable layer number.
    int32_t takeLayerOrder() noexcept { return nextLayerOrder++; }

    std::vector<juce::AudioBuffer<float>> layerBuffers;
    quelto::CopyableAtomic<bool> audioLoaded{true};
    quelto::CopyableAtomic<bool> loadRequested{false};
    quelto::CopyableAtomic<int32_t> slotsLoaded{0};
};

// The riffs of the open jam, in the order they were added, with an index from id text to position.
//
// Threads: structural changes on the message thread; in-place updates (loading, eviction) on the disk thread.
// Every access to `riffs` or `idIndex` from any thread holds `lock`, briefly and never across input or
// output. `revision` may be read without the lock. The audio thread never touches the history.
class RiffHistory
{
public:
    RiffHistory() = default;
    RiffHistory(const RiffHistory&) = delete;
    RiffHistory& operator=(const RiffHistory&) = delete;

    // Each takes `lock` for its whole duration.
    Riff* addRiff(Riff&& riff);
    bool removeRiff(const juce::Uuid& id);
    void clear();
    std::vector<std::vector<float>> getWaveformPeaks(const juce::Uuid& id) const;

    // Needs `lock` held by the caller.
    void rebuildIdIndex();
    // Position of the riff with that id, or -1. Needs `lock` held by the caller.
    int indexOf(const juce::Uuid& id) const;

    // Marks an in-place change of a riff (loading, eviction, consolidation).
    void bumpRevision() noexcept { revision.fetch_add(1); }

    std::vector<Riff> riffs;
    std::atomic<int32_t> revision{0};
    mutable juce::SpinLock lock;
    std::unordered_map<juce::String, int> idIndex;
};
