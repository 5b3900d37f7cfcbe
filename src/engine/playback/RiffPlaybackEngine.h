#pragma once

#include "core/Retirement.h"
#include "core/Riff.h"
#include "core/WorkerGroup.h"
#include "engine/playback/KickDucker.h"
#include "engine/playback/PlayingRiff.h"
#include "engine/playback/PumpRamp.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

// Plays the current riff on the audio thread, in time with the shared beat position.
//
// The audio thread never sees a Riff: it plays a PlayingRiff that the message thread (or a worker) builds
// and hands over through one atomic pointer. Replaced copies are retired and freed on the message thread
// once no block can still be reading them. Mixer values are atomics that any thread may set; the audio
// thread reads them once per layer per block.
class RiffPlaybackEngine : private juce::Timer, private juce::AsyncUpdater
{
public:
    static constexpr int numMixerLayers = 8;
    static constexpr int installPeriodMs = 100;
    static_assert(PlayingRiff::mixerSlots == numMixerLayers);
    // Each layer's stretcher and crossfade, which the playing copy owns.
    using LayerStretchState = ::LayerStretchState;

    RiffPlaybackEngine();
    ~RiffPlaybackEngine() override;

    // With audio stopped.
    void prepare(double sampleRate, int maxBlockSize);

    // Message thread. Installs a copy of `riff` now, with the mixer as the riff holds it: `copyForPlayback`,
    // then `playCopy`. The flag is accepted for callers and has no effect on playback.
    void playRiff(const Riff& riff, bool = false, int continuingLayers = 0);
    // Message thread. Copies the history's riff of that id on a worker and installs it on the message thread
    // as soon as the copy is ready, unless a later request came in meanwhile. The mixer follows the riff at
    // once.
    void playRiffAsync(const Riff& riff, RiffHistory& history, bool = false, int continuingLayers = 0);
    // Message thread. The two steps of `playRiff`, for a caller who sets the mixer itself between them: the
    // copy, which takes a while and is not real-time safe, and then at once the hand-over, which leaves the
    // mixer alone. A later request always wins over an earlier one still being prepared in the background.
    // Each slot with a level in `startLevels` is heard at that level from the copy's first block on.
    std::unique_ptr<PlayingRiff> copyForPlayback(const Riff& riff, int continuingLayers) const;
    void playCopy(std::unique_ptr<PlayingRiff> copy,
                  const PlayingRiff::SlotLevels& startLevels = PlayingRiff::keepEveryLevel());
    // Message thread. The level each slot plays at from the next block on: the start level a replacement
    // that no block has played yet brings, else the level the levelling applies. Two replacements between
    // blocks thus measure the second one's moves from the first one's slots.
    PlayingRiff::SlotLevels levelsOfNextBlock() const;
    // Message thread (when a worker's copy is ready, and the 100 ms timer): installs the latest pending copy,
    // frees retired ones.
    void serviceInstallations();

    // Any thread.
    bool isRiffPlaying(const juce::Uuid& id) const;
    juce::Uuid getCurrentlyPlayingRiffId() const;
    // The riff most recently asked to play, which may still be on its way in the background.
    juce::Uuid getRequestedRiffId() const;

    // Message thread. Lengths that are not finite and positive are ignored.
    void setLayerLoopParams(int layer, float bars);

    // Any thread; indices outside 0..7 are ignored, getters give 0 for them.
    void setMixerLayerVolume(int layer, float volume) noexcept;
    void setMixerLayerMute(int layer, bool muted) noexcept;
    void setMixerLayerSolo(int layer, bool solo) noexcept;
    void setMixerLayerPump(int layer, bool pump) noexcept;
    void setMixerLayerReverse(int layer, bool reversed) noexcept;
    float consumeLayerPeak(int layer) const noexcept;
    float consumeLayerBassPeak(int layer) const noexcept;

    // Audio thread. Adds the current riff's layers to the buses (main, or effects for the layers in
    // fxLayerMask), placing every layer by beatPos, the beat at the block's first sample.
    void processNextBlock(juce::AudioBuffer<float>& mainBus, juce::AudioBuffer<float>& fxBus, double bpm,
                          int numSamples, double beatPos, uint8_t fxLayerMask, bool multiOut,
                          PlaybackMode mode, float pumpDepth) noexcept;
    // Audio thread, for blocks in which the transport is stopped.
    void decayPeaks() noexcept;

    std::array<std::atomic<float>, numMixerLayers> mixerVolumes;
    // Audio thread: the level each slot plays at, which the engine's levelling moves towards the fader every
    // block, and a replacement's start levels set where a layer changed slot. Other threads may read it.
    std::array<std::atomic<float>, numMixerLayers> appliedVolumes;
    std::array<std::atomic<bool>, numMixerLayers> mixerVolumeTouched{};
    std::array<std::atomic<bool>, numMixerLayers> mixerMuted{};
    std::array<std::atomic<bool>, numMixerLayers> mixerSolo{};
    std::array<std::atomic<bool>, numMixerLayers> mixerLocked{};
    std::array<std::atomic<bool>, numMixerLayers> mixerPump{};
    std::array<std::atomic<bool>, numMixerLayers> mixerReversed{};
    KickDucker kickDucker;
    std::atomic<float> longestBars{0.0f};

    // For tests and diagnostics: copies waiting to be freed.
    size_t retiredCount() const { return graveyard.size(); }

private:
    struct PendingSwap
    {
        std::unique_ptr<PlayingRiff> copy;
        int32_t generation = 0;
    };
    struct LayerBlock; // per-layer values of one block

    void timerCallback() override { serviceInstallations(); }
    void handleAsyncUpdate() override { serviceInstallations(); }
    void mirrorMixer(const Riff& riff) noexcept;
    void install(std::unique_ptr<PlayingRiff> copy);
    void runAsyncInstall(juce::Uuid id, RiffHistory& history, int continuingLayers, int32_t generation,
                         int blockSizeForCopies);
    void configurePumpRamps(double rate) noexcept;
    void takeStartLevels(PlayingRiff& riff) noexcept;

    double effectiveRate() const noexcept { return sampleRate > 0.0 ? sampleRate : 44100.0; }
    void detectKicks(const PlayingRiff& riff, double bpm, double beatPos, int numSamples) noexcept;
    // Runs the layer's stretcher for the block when it plays (or crossfades) stretched; returns whether.
    bool prepareStretch(PlayingRiff& riff, int layer, const LayerBlock& block, double bpm, int numSamples,
                        PlaybackMode mode) noexcept;
    // Installer, before the hand-over: primes the copy's stretchers for the block that should come next,
    // so that the audio thread finds them ready instead of priming eight at once in one block.
    void primeForNextBlock(PlayingRiff& copy) const noexcept;
    void renderLayer(PlayingRiff& riff, int layer, const LayerBlock& block, bool stretched,
                     juce::AudioBuffer<float>& bus, int numSamples, double beatPos, double beatsPerSample,
                     bool multiOut, float pumpDepth, bool updateBassMeters) noexcept;
    void updateMeters(bool updateBassMeters) noexcept;
    void noteRequest(const juce::Uuid& id);

    std::array<PumpRamp, numMixerLayers> pumpRamps;
    std::array<std::atomic<float>, numMixerLayers> layerPeaks{};
    std::array<std::atomic<float>, numMixerLayers> layerBassPeaks{};
    std::array<float, numMixerLayers> bassEnvelopes{};
    std::array<float, numMixerLayers> blockPeaks{};
    std::array<float, numMixerLayers> blockBassPeaks{};

    std::atomic<PlayingRiff*> current{nullptr};
    std::unique_ptr<PlayingRiff> owned; // what `current` points at; changed only by installers
    mutable std::mutex installLock;     // serialises installers and guards `owned` and `currentId`
    juce::Uuid currentId;
    juce::Uuid requestedId; // guarded by `installLock` as well
    quelto::BlockClock blocks;
    quelto::RetirementQueue graveyard{blocks};

    std::atomic<int32_t> swapGeneration{0};
    std::mutex pendingLock;
    std::unique_ptr<PendingSwap> pendingSwap; // guarded by pendingLock
    bool shuttingDown = false;                // guarded by pendingLock
    quelto::WorkerGroup workers;              // the installers' copies; message thread

    // What the next block will be if playback runs on, as the last block left it; written by the audio
    // thread, read by installers. A torn read only makes a prime the audio thread does not use.
    struct NextBlock
    {
        std::atomic<double> beat{0.0}, bpm{0.0}, rate{0.0};
        std::atomic<int> samples{0};
        std::atomic<int> mode{0};
    };
    NextBlock nextBlock;

    double sampleRate = 44100.0;
    std::atomic<int> maxBlockSize{512}; // read by installers on other threads
    int meterSampleCounter = 0;
};
