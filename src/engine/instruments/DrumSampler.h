#pragma once

#include "core/Retirement.h"
#include "engine/instruments/DrumSampleLibrary.h"

#include <array>
#include <atomic>
#include <memory>

namespace quelto
{
// Plays the sixteen drum pads, one voice each: a hit restarts the pad's sample from its start.
//
// Threads: `loadSampleIntoSlot` and the staging calls on the message thread; `render` and the drains on the
// audio thread; `trigger` from either. A loaded sample reaches the audio thread by an atomic pointer swap;
// the replaced one is freed on the message thread once no block can still be reading it.
class DrumSampler
{
public:
    struct Bus
    {
        float* left;
        float* right;
    };
    struct DrumRenderBuses
    {
        Bus kick, main, fx;
    };

    DrumSampler() = default;
    ~DrumSampler();
    DrumSampler(const DrumSampler&) = delete;
    DrumSampler& operator=(const DrumSampler&) = delete;

    // The rate the voices render at (audio stopped); a sample made at another rate is converted to it, so
    // that a kit sounds alike on every device. Before the first call samples play frame for frame.
    void prepare(double sampleRate) noexcept;

    void loadSampleIntoSlot(int slot, const DrumSampleData& data);
    // Starts the pad's voice `delay` samples into the next block that renders (the audio thread's hits
    // land on their own sample within the block; the message thread's take 0).
    bool trigger(int slot, int velocity, int delay = 0) noexcept;

    void stageRetroMidiPending(int slot, int velocity) noexcept;
    int drainRetroMidiPending(int slot, uint8_t& velocity) noexcept;
    void stageArpHold(int slot, int velocity) noexcept;
    void stageArpRelease(int slot) noexcept;
    int drainArpPending(int slot, int& velocity) noexcept;

    // Audio thread: adds the sounding voices into the buses, then folds peaks above full scale.
    void render(const DrumRenderBuses& buses, int numSamples) noexcept;
    // Audio thread: every voice into one set of channels.
    void render(float* const* channels, int numChannels, int numSamples) noexcept;

    void killAll() noexcept;
    bool isSlotReady(int slot) const noexcept;
    int activeVoiceCount() const noexcept;

    // The fold applied to bus samples beyond +-1.
    static float clip(float x) noexcept;

private:
    struct SampleAudio
    {
        juce::AudioBuffer<float> buffer;
        int length = 0;
        double sampleRate = 0.0;
    };
    struct DrumVoice
    {
        std::atomic<SampleAudio*> sample{nullptr};
        std::atomic<bool> ready{false};
        std::atomic<bool> playing{false};
        std::atomic<int64_t> position{0}; // the next frame to play; below 0 while a hit waits to sound
        std::atomic<float> gain{0.0f};
    };

    template <typename Target>
    void renderVoices(int numSamples, Target&& busFor) noexcept;

    std::array<DrumVoice, numDrumPads> voices;
    std::array<std::atomic<int>, numDrumPads> retroPending{};
    std::array<std::atomic<int>, numDrumPads> retroVelocity{};
    std::array<std::atomic<int>, numDrumPads> arpPending{};
    std::array<std::atomic<int>, numDrumPads> arpVelocity{};
    double outputRate = 0.0;
    BlockClock blocks;
    RetirementQueue retired{blocks};
};
} // namespace quelto
