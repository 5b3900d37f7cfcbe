#pragma once

#include "core/QueltoAudioState.h"
#include "engine/HostTransportInfo.h"
#include "engine/QueltoAudioEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace quelto
{
// Where each of the host's buses sits in the buffer it hands to a block: the buffer channel of the bus's
// first and second channel, or -1.
struct HostBusLayout
{
    static constexpr int maxBuses = 16;
    int numInputBuses = 0;
    int numOutputBuses = 0;
    std::array<std::array<int, 2>, maxBuses> inputChannels{};
    std::array<std::array<int, 2>, maxBuses> outputChannels{};

    // Not the audio thread: read when the layout changes.
    static HostBusLayout of(const juce::AudioProcessor& processor);
    // A layout of `count` stereo buses each way, the usual host case; for tests and simple hosts.
    static HostBusLayout stereoPairs(int count);
};

// The transport of the host's play head, read once per block. Audio thread.
HostTransportInfo readHostTransport(juce::AudioPlayHead* playHead) noexcept;

// One host audio callback: lays the host's inputs out as channel pairs, runs the engine, fades out when
// asked, paces telemetry, routes the result back to the host's outputs and measures the load.
//
// Threads: `prepare` and `setLayout` on the host's thread while no block runs; `process` on the audio
// thread; `takeLoadReport` on the message thread (the processor's timer).
class BlockProcessor
{
public:
    static constexpr double telemetryPerSecond = 30.0;
    static constexpr double overloadShare = 0.8; // a block that takes this share of its time is an underrun

    BlockProcessor(QueltoAudioState& state, QueltoAudioEngine& engine) : state(state), engine(engine) {}

    void prepare(double sampleRate, int samplesPerBlock, bool hosted, int totalIns, int totalOuts);
    void setLayout(const HostBusLayout& layout, int totalIns, int totalOuts) noexcept;

    struct Outcome
    {
        bool engineRan = false;
        bool telemetryDue = false; // the primary instance should ask for a telemetry broadcast now
    };
    // `announcedBlockSize` is the host's prepared block size (0 when unknown). The block's notes reach the
    // instruments before the engine's block, and only when the engine runs.
    Outcome process(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                    const HostTransportInfo& transport, int announcedBlockSize,
                    bool primaryInstance) noexcept;

    struct LoadReport
    {
        int underruns = 0;
        double peakLoad = 0.0;
        uint32_t maxBlockMs = 0;
    };
    // Takes the figures gathered since the last report and starts afresh.
    LoadReport takeLoadReport() noexcept;

private:
    bool isMultiBus() const noexcept;
    juce::AudioBuffer<float>& routeInputs(juce::AudioBuffer<float>& buffer, bool multiBus) noexcept;
    void routeOutputs(juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& processing,
                      bool multiBus) noexcept;
    void promoteThread(int numSamples, int announcedBlockSize) noexcept;
    void recordLoad(juce::int64 startTicks, int numSamples) noexcept;

    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    HostBusLayout layout;
    juce::AudioBuffer<float> scratch;
    double sampleRate = 44100.0;
    int totalIns = 2;
    int totalOuts = 2;
    double telemetryAccumulator = 0.0;
    // A release cuts the sound off wherever it stands, and the host or the device comes back whenever it
    // likes, perhaps with another device or block size: the first blocks after it rise from silence to full
    // level over 10 ms, so that a restart makes no step.
    static constexpr double restartFadeSeconds = 0.010;
    int restartFadeLength = 441;  // samples, at the prepared rate
    int restartFadeRemaining = 0; // audio thread only
    std::atomic<int> underrunCount{0};
    std::atomic<double> peakLoad{0.0};
    std::atomic<uint32_t> maxBlockMs{0};
};
} // namespace quelto
