/*
 * Turns the two presses of a first loop into frame positions and cuts the audio between them into
 * a riff. planStart and planStop move each press back by its estimated lateness. The start reaches
 * planStop through state.firstLoopStartFrame, so the caller has to store it between the two calls.
 * buildTake then derives the tempo from the length of the span, adds the player's loop and the
 * drum bus layers, and fills the mixer lists once the layers are known.
 */
#include "capture/FirstLoop.h"

#include "capture/DrumLayers.h"
#include "core/QueltoLogger.h"
#include "core/RiffLayerOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelto::first_loop
{
namespace
{
constexpr double maxClientDelayMs = 500.0;
constexpr int mixerSlots = 8;

juce::String describeDelay(const ClientDelay& delay)
{
    auto text = ", deltaMsRaw: " + juce::String(delay.rawMs);
    return text + (delay.discarded ? juce::String(" (skew discarded)")
                                   : ", deltaMsUsed: " + juce::String(delay.usedMs));
}

// Runs after the layers are in place, because riff.layers and isSlotFree(0) decide whether slot 0
// inherits the live mixer's values. With nothing in slot 0 the lists keep their neutral entries.
void fillMixerLists(Riff& riff, const MixerLayer& layer0)
{
    const bool slot0Heard = riff.layers > 0 && !riff.isSlotFree(0);
    riff.gains.assign(mixerSlots, 1.0f);
    // The first loop plays unmuted at full level whatever the mixer held before (the controller sets
    // layer 0 so), and is stored as it plays.
    riff.layerMuted.assign(mixerSlots, false);
    riff.layerFaderLevels.assign(mixerSlots, 1.0f);
    riff.layerDucked.assign(mixerSlots, false);
    riff.layerReversed.assign(mixerSlots, false);
    riff.layerVolumeTouched.assign(mixerSlots, false);
    if (!slot0Heard)
        return;
    riff.layerDucked[0] = layer0.pump;
    riff.layerReversed[0] = layer0.reversed;
    riff.layerVolumeTouched[0] = layer0.volumeTouched;
}

// Expects a riff without layers: the audio is appended, but the parallel lists are replaced by
// lists of one entry, so an earlier layer would lose its entries.
void setPlayerLayer(Riff& riff, juce::AudioBuffer<float>&& loop, const capture::TempoGuess& tempo, int player)
{
    riff.layerBuffers.push_back(std::move(loop));
    riff.layerIds = {juce::String()};
    riff.layerBars = {tempo.bars};
    riff.layerBpms = {tempo.bpm};
    riff.layerPlayerIds = {player};
    riff.layerLocked = {false};
    riff.layerInstrumentCategories = {0};
    riff.layerCompositeRoles = {0};
    riff.layerClassificationOrigins = {0};
    riff.layers = 1;
    riff.bars = tempo.bars;
}

// Drum pads played during the loop reach the drum buses; their sound becomes layers of its own.
std::vector<int> addDrumBuses(Riff& riff, const CaptureSources& sources, const drum_layers::BusSpan& span,
                              const capture::TempoGuess& tempo, int player)
{
    std::vector<uint8_t> categories, origins;
    std::vector<int> slots;
    const std::pair<const RetrospectiveBuffer*, InstrumentCategory> buses[] = {
        {sources.kickBus, InstrumentCategory::Kick}, {sources.mainBus, InstrumentCategory::Drums}};
    for (const auto& [bus, category] : buses)
        if (bus != nullptr)
            if (const int slot = drum_layers::addBusLayer(riff, drum_layers::cutBusLoop(*bus, span), category,
                                                          tempo.bars, tempo.bpm, player, categories, origins);
                slot >= 0)
                slots.push_back(slot);
    // categories and origins are indexed by slot. Only the slots that addBusLayer returned are
    // copied, so the player's own layer keeps the values set for it.
    for (const int slot : slots)
    {
        riff.layerInstrumentCategories[(size_t)slot] = categories[(size_t)slot];
        riff.layerClassificationOrigins[(size_t)slot] = origins[(size_t)slot];
    }
    return slots;
}
} // namespace

ClientDelay clientDelay(double clientTimestampMs, double nowMs, double sampleRate, bool counts) noexcept
{
    ClientDelay delay;
    // The negated comparison turns away a NaN time stamp along with zero and negative ones.
    // Nothing is marked as discarded, since no delay was measured.
    if (!(clientTimestampMs > 0.0) || !counts)
        return delay;
    delay.rawMs = nowMs - clientTimestampMs;
    if (delay.rawMs > 0.0 && delay.rawMs < maxClientDelayMs)
    {
        delay.usedMs = delay.rawMs;
        // A stamp of 1000 ms handled at 1120 ms gives 120 ms, or 5760 samples at 48 kHz. A delay
        // of 600 ms is discarded and leaves the skew at 0.
        delay.skewSamples = static_cast<int>(sampleRate * delay.usedMs / 1000.0);
    }
    else
        delay.discarded = true;
    return delay;
}

int extraLatencySamples(double sampleRate, int latencyMs) noexcept
{
    // 3 ms at 44.1 kHz is 132.3 samples and becomes 133.
    return static_cast<int>(std::ceil(sampleRate * latencyMs / 1000.0));
}

StartPlan planStart(const QueltoAudioState& state, double sampleRate, uint64_t anchor,
                    double clientTimestampMs, double nowMs) noexcept
{
    StartPlan plan;
    plan.anchor = anchor;
    plan.delay = clientDelay(clientTimestampMs, nowMs, sampleRate, true);
    const int block = state.lastBlockSize.load(std::memory_order_acquire);
    // Block size and client skew are not added up; the larger one counts. At 48 kHz with 10 ms
    // extra latency, a block of 512, a skew of 5760 and an input latency of 256, the shift is 480
    // + 5760 + 256 = 6496, so anchor 100000 gives start frame 93504.
    plan.shift =
        int64_t(extraLatencySamples(sampleRate, state.firstLoopLatencyMs.load(std::memory_order_acquire))) +
        std::max(block, plan.delay.skewSamples) +
        std::max(state.inputLatencySamples.load(std::memory_order_acquire), 0);
    // Frame positions are unsigned, so a shift larger than the anchor would wrap to a huge value;
    // the start stops at frame 0 instead. A negative shift counts as none.
    plan.startFrame = plan.shift > 0 && uint64_t(plan.shift) > anchor
                          ? 0
                          : anchor - uint64_t(std::max<int64_t>(plan.shift, 0));
    return plan;
}

juce::String describe(const StartPlan& plan)
{
    return "START -> anchorFrame: " + juce::String(plan.anchor) + describeDelay(plan.delay) +
           ", totalShift: " + juce::String(plan.shift) +
           ", finalStartFrame: " + juce::String(plan.startFrame);
}

StopPlan planStop(const QueltoAudioState& state, double sampleRate, const RetrospectiveBuffer& buffer,
                  uint64_t anchor, double clientTimestampMs, double nowMs) noexcept
{
    StopPlan plan;
    plan.anchor = anchor;
    plan.startFrame = static_cast<uint64_t>(
        std::max<int64_t>(state.firstLoopStartFrame.load(std::memory_order_acquire), 0));
    plan.delay = clientDelay(clientTimestampMs, nowMs, sampleRate, anchor != 0);
    // The device's input latency was already taken off the start; both ends move back by the same amount.
    plan.shift =
        std::max(state.lastBlockSize.load(std::memory_order_acquire), plan.delay.skewSamples) +
        int64_t(extraLatencySamples(sampleRate, state.firstLoopLatencyMs.load(std::memory_order_acquire)));
    const auto shift = uint64_t(std::max<int64_t>(plan.shift, 0));
    // With an anchor of 0, or one no larger than the shift, the subtraction has no usable result,
    // so the loop ends at the newest frame written and the shift is not applied.
    plan.endFrame = anchor > shift ? anchor - shift : buffer.getTotalWritten();
    return plan;
}

juce::String describe(const StopPlan& plan)
{
    return "STOP -> anchorFrame: " + juce::String(plan.anchor) + describeDelay(plan.delay) +
           ", totalShift: " + juce::String(plan.shift) + ", finalEndFrame: " + juce::String(plan.endFrame) +
           ", loopFrames: " + juce::String(plan.loopFrames());
}

std::optional<Take> buildTake(const CaptureSources& sources, const QueltoAudioState& state,
                              const MixerLayer& layer0, int player, const StopPlan& plan, uint32_t nowMs)
{
    const double sampleRate = sources.sampleRate;
    const auto* buffer = sources.player(std::max(player, 1));
    // Rejecting an end at or before the start also keeps the unsigned subtraction in loopFrames()
    // from wrapping.
    if (buffer == nullptr || !(sampleRate > 0.0) || plan.endFrame <= plan.startFrame)
        return std::nullopt;
    const uint64_t frames = plan.loopFrames();
    if (frames > uint64_t(buffer->getCapacity()))
        return std::nullopt; // older than anything the buffer still holds: nothing real to loop
    const int loopLen = static_cast<int>(frames);
    // Loop and crossfade are read as one region, so the crossfade shrinks to the room left in the
    // buffer, down to 0 when the loop fills it.
    const int xf =
        std::min(capture::seamCrossfadeLength(loopLen, sampleRate), buffer->getCapacity() - loopLen);

    Take take;
    take.tempo = capture::detectBpmForDuration(double(frames) / sampleRate);
    juce::AudioBuffer<float> loop;
    // The region ends at endFrame, so the extra xf frames come from just before the loop's start.
    buffer->getAudioRegionEndingAt(loop, loopLen + xf, plan.endFrame);
    capture::cutLoopWithSeam(loop, loopLen, xf);

    Riff& riff = take.riff;
    riff.layers = 0;
    riff.bars = 0.0f;
    if (const float peak = capture::conditionPlayerLoop(loop); peak > capture::silencePeak)
        setPlayerLayer(riff, std::move(loop), take.tempo, player);
    else
        QueltoLogger::log("FIRSTLOOP", "Skipping dead-silent layer (maxAbs=" + juce::String(peak) + ")");

    const auto activity = drum_layers::detect(state, sources, player, loopLen, xf, plan.endFrame, nowMs);
    if (activity.seen && !activity.noHitsInLoop)
    {
        // The buses are cut with the same length, crossfade and end as the player's loop, which
        // keeps the layers aligned.
        take.busSlots = addDrumBuses(riff, sources, {loopLen, xf, plan.endFrame, 0}, take.tempo, player);
        take.drumContext = !take.busSlots.empty();
        riff.layers = riff_layers::countLayers(riff);
    }

    fillMixerLists(riff, layer0);
    riff.computePeaks();
    riff.id = juce::Uuid();
    riff.audioLoaded.store(true);
    riff.bpm = take.tempo.bpm;
    riff.sourceSampleRate = sampleRate;
    riff.source = "Microphone";
    riff.captureTime = juce::Time::currentTimeMillis();
    return take;
}
} // namespace quelto::first_loop
