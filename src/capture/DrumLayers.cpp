/*
 * Decides whether the drums were played around a captured loop, and turns the sound of a drum bus
 * into a riff layer. detect first consults the sounding flags and pad stamps, and reads the ring
 * of hits only if those show activity. cutBusLoop answers with an empty buffer when it has nothing
 * usable, which addBusLayer accepts and reports as -1. The category lists that addBusLayer fills
 * are the explicit lists read by planCaptureSlots.
 */
#include "capture/DrumLayers.h"

#include "capture/CaptureAlignment.h"
#include "core/RiffLayerOps.h"

#include <algorithm>

namespace quelto::drum_layers
{
namespace
{
constexpr int64_t maxWindowLoopMs = 60000;
constexpr uint32_t windowMarginMs = 1000;
constexpr int maxHitsAsked = 64;
} // namespace

// Works in 64 bits, since samples times 1000 would overflow an int after some 2.1 million samples.
// The rate is held at 1 or more to avoid dividing by zero. A loop of 96000 with 480 of lead-in at
// 48000 Hz gives 2010 + 1000 = 3010 ms.
uint32_t activityWindowMs(int loopLen, int xf, double sampleRate) noexcept
{
    const int64_t rate = std::max<int64_t>(static_cast<int64_t>(sampleRate), 1);
    const int64_t loopMs = std::max<int64_t>(0, (int64_t(loopLen) + xf) * 1000 / rate);
    return static_cast<uint32_t>(std::min(loopMs, maxWindowLoopMs)) + windowMarginMs;
}

Activity detect(const QueltoAudioState& state, const CaptureSources& sources, int player, int loopLen, int xf,
                uint64_t anchor, uint32_t nowMs)
{
    const uint32_t window = activityWindowMs(loopLen, xf, sources.sampleRate);
    bool seen = state.drumsSounding[(size_t)std::clamp(player, 1, 6) - 1].load(std::memory_order_acquire);
    for (const auto& stamp : state.drumSlotLastTriggerMs)
    {
        // A stamp of 0 is a pad that was never hit.
        const uint32_t hit = stamp.load(std::memory_order_acquire);
        // The unsigned difference stays right when the millisecond counter wraps: a hit at
        // 4294967196 and a now of 200 are 300 ms apart.
        seen = seen || (hit != 0 && uint32_t(nowMs - hit) < window);
    }
    if (!seen || sources.drumHits == nullptr)
        return {seen, true};

    const uint64_t endPos = anchor != 0 ? anchor : sources.drumHits->getCurrentPos();
    RetroMidiEvent events[maxHitsAsked];
    const int found = sources.drumHits->getEvents(events, maxHitsAsked, endPos, loopLen + xf);
    // Prevents the unsigned subtraction from wrapping when less than one loop has been recorded.
    const uint64_t loopStart = endPos < uint64_t(loopLen) ? 0 : endPos - uint64_t(loopLen);
    // The ring was asked for the lead-in as well, so a hit before loopStart is dropped here: the
    // drums were seen, yet the loop holds no hit.
    const bool anyInLoop = std::any_of(events, events + found,
                                       [&](const RetroMidiEvent& e) { return e.samplePos >= loopStart; });
    return {true, !anyInLoop};
}

juce::AudioBuffer<float> cutBusLoop(const RetrospectiveBuffer& bus, const BusSpan& span)
{
    juce::AudioBuffer<float> loop;
    // Subtracting avoids an int overflow in loopLen + xf. A capacity of 1000 with an xf of 100
    // allows loops of up to 900.
    if (span.loopLen < 1 || span.loopLen > bus.getCapacity() - span.xf)
        return {};
    bus.getAudioRegionEndingAt(loop, span.loopLen + span.xf, span.anchor);
    if (loop.getNumSamples() < span.loopLen + span.xf)
        return {};
    // The seam must be closed before rotating, or the lead-in samples would be moved into the
    // middle of the loop.
    capture::cutLoopWithSeam(loop, span.loopLen, span.xf);
    capture::rotateLeft(loop, span.rotation);
    // A bus is judged silent on its raw sound, before the conditioning lifts it.
    if (loop.getNumChannels() == 0 || loop.getNumSamples() == 0 ||
        capture::peakOf(loop) <= capture::silencePeak)
        return {};
    capture::conditionBusLoop(loop);
    return loop;
}

int addBusLayer(Riff& riff, juce::AudioBuffer<float>&& loop, InstrumentCategory category, float bars,
                double bpm, int player, std::vector<uint8_t>& explicitCategories,
                std::vector<uint8_t>& explicitOrigins)
{
    if (loop.getNumSamples() == 0)
        return -1;
    const int slot = riff_layers::merge(riff, loop, bars, bpm, player);
    if (slot < 0 || slot > 7)
        return -1;
    // Resizing keeps earlier entries, so calls for two buses can share the lists. The slot planner
    // reads an entry only if the slot is also in its newSlots.
    explicitCategories.resize(8, 0);
    explicitOrigins.resize(8, 0);
    explicitCategories[(size_t)slot] = static_cast<uint8_t>(category);
    explicitOrigins[(size_t)slot] = static_cast<uint8_t>(ClassificationOrigin::Explicit);
    return slot;
}
} // namespace quelto::drum_layers
