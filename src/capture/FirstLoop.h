#pragma once

#include "capture/CaptureAlignment.h"
#include "capture/CaptureSources.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <cstdint>
#include <optional>
#include <vector>

// The steps of recording a first loop that need no engine: compensating the two presses for the network,
// the audio block and the device, and building the first riff from the span between them. Message thread.
namespace quelto::first_loop
{
// How late a command arrived, by the client's clock. Only a delay strictly between 0 and 500 ms counts.
struct ClientDelay
{
    double rawMs = 0.0;
    double usedMs = 0.0;
    bool discarded = false;
    int skewSamples = 0;
};
ClientDelay clientDelay(double clientTimestampMs, double nowMs, double sampleRate, bool counts) noexcept;

// The configured extra latency in samples, rounded up.
int extraLatencySamples(double sampleRate, int latencyMs) noexcept;

struct StartPlan
{
    uint64_t anchor = 0;
    int64_t shift = 0;
    uint64_t startFrame = 0;
    ClientDelay delay;
};
StartPlan planStart(const QueltoAudioState& state, double sampleRate, uint64_t anchor,
                    double clientTimestampMs, double nowMs) noexcept;
juce::String describe(const StartPlan& plan);

struct StopPlan
{
    uint64_t anchor = 0;
    int64_t shift = 0;
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
    ClientDelay delay;

    uint64_t loopFrames() const noexcept { return endFrame - startFrame; }
};
StopPlan planStop(const QueltoAudioState& state, double sampleRate, const RetrospectiveBuffer& buffer,
                  uint64_t anchor, double clientTimestampMs, double nowMs) noexcept;
juce::String describe(const StopPlan& plan);

struct Take
{
    Riff riff;                 // id, tempo, layers and mixer lists set; name and history are the caller's
    capture::TempoGuess tempo; // what the caller sets the engine's tempo to
    bool drumContext = false;  // the drum buses were added as layers of known category
    std::vector<int> busSlots;
};

// The values of mixer layer 0 that the first riff inherits.
struct MixerLayer
{
    bool pump = false;
    bool reversed = false;
    bool volumeTouched = false;
};

// Nothing when the span is empty or longer than the buffer holds. A silent span gives a riff without
// layers (bars 0) that still sets the tempo.
std::optional<Take> buildTake(const CaptureSources& sources, const QueltoAudioState& state,
                              const MixerLayer& layer0, int player, const StopPlan& plan, uint32_t nowMs);
} // namespace quelto::first_loop
