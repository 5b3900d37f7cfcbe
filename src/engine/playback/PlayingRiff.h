#pragma once

#include "core/Riff.h"
#include "engine/playback/LayerStretchState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// How riff layers recorded at another tempo play: resampled with the pitch following the tempo, or time-
// stretched with the pitch kept. The state stores the number; anything but 1 plays varispeed.
enum class PlaybackMode : int
{
    Pitch = 0,
    TimeStretch = 1,
};

inline PlaybackMode playbackModeFrom(int stored) noexcept
{
    return stored == 1 ? PlaybackMode::TimeStretch : PlaybackMode::Pitch;
}

// The audio thread's private copy of a riff: its layer audio (owned) and the per-layer values playback needs.
// Built off the audio thread, handed over whole, and freed off it once no block can still be reading it.
struct PlayingRiff
{
    static constexpr int fadeInSamples = 1024;
    static constexpr int mixerSlots = 8;
    // A level per mixer slot, as the levelling applies it; not a number where the slot keeps its own.
    using SlotLevels = std::array<float, mixerSlots>;
    static constexpr SlotLevels keepEveryLevel()
    {
        SlotLevels levels{};
        levels.fill(std::numeric_limits<float>::quiet_NaN());
        return levels;
    }

    // Copies what playback needs; every layer buffer gets sample memory of its own, and every layer a
    // stretcher for blocks of up to maxBlockSize. Not real-time safe.
    static std::unique_ptr<PlayingRiff> copyOf(const Riff& riff, int continuingLayers, int maxBlockSize);
    // (Re)builds the stretchers for blocks of up to maxBlockSize. Not real-time safe; no block may be
    // running.
    void buildStretch(int maxBlockSize);

    int numLayers() const noexcept { return int(layerBuffers.size()); }
    float barsOf(int layer) const noexcept;
    double bpmOf(int layer) const noexcept;
    float gainOf(int layer) const noexcept;
    bool isKickSource(int layer) const noexcept;
    quelto::InstrumentCategory categoryOf(int layer) const noexcept;

    juce::Uuid id;
    std::vector<juce::AudioBuffer<float>> layerBuffers;
    std::vector<float> gains;
    double bpm = 120.0;
    double sourceSampleRate = 44100.0;
    float bars = 1.0f;
    // One element may be changed from the message thread while the riff plays (the loop-length command).
    std::vector<std::atomic<float>> layerBars;
    std::vector<double> layerBpms;
    std::vector<uint8_t> layerKickOrigin;
    std::vector<uint8_t> layerCategories;
    std::vector<std::unique_ptr<LayerStretchState>> stretch; // one per layer with audio, else null
    int fadeInRemaining = fadeInSamples;                     // audio thread only once installed
    int continuingLayers = 0; // the first this-many layers carry on from the previous riff unfaded
    // The levels its slots are heard at from its first block on, where a layer came into a slot from
    // another or was rebuilt there: a slot's levelling belongs to what played in it before.
    SlotLevels startLevels = keepEveryLevel();
    std::atomic<bool> startLevelsTaken{false}; // set by the audio thread once they are applied
};
