/*
 * Works out how the eight slots of a captured riff should be muted, classified and faded, without
 * changing the riff or the mixer. planCaptureMutes settles which slots stay silent; its mute array
 * has the shape that measureMixRms takes, and mixGainForRms turns the measured loudness into a
 * fader level. That mute plan and gain reach planCaptureSlots as plannedMutes and gain in its
 * input, so they have to be worked out first. Slots are told apart by whether they hold audio, are
 * new, or received a summed layer.
 */
#include "capture/CapturePlanning.h"

#include <algorithm>
#include <cmath>

namespace quelto
{
namespace
{
constexpr double mixRmsCeiling = 0.25118864; // -12 dBFS

bool holdsAudio(const Riff& riff, int slot) noexcept
{
    return !riff.isSlotFree(slot);
}

// Per-slot lists may be shorter than eight entries, so an index outside the list, negative
// included, yields the fallback instead of reading past the end.
template <typename T>
T entryOr(const std::vector<T>& list, int index, T fallback) noexcept
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[(size_t)index] : fallback;
}

bool contains(const std::vector<int32_t>& list, int value) noexcept
{
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

CaptureMutePlan planCaptureMutes(const Riff& riff, const CaptureMixerState& mixer, bool fxBounce,
                                 const std::vector<int>& newSlots)
{
    CaptureMutePlan plan;
    for (int i = 0; i < captureSlots; ++i)
    {
        // A mute on an empty slot is dropped: the slot comes out unmuted at volume 1, so a stale
        // mixer flag does not silence whatever lands there later.
        plan.muted[(size_t)i] = holdsAudio(riff, i) && mixer.muted[(size_t)i];
        plan.volumes[(size_t)i] = plan.muted[(size_t)i] ? 0.0f : 1.0f;
    }
    // For an effects bounce the mixer's mutes are discarded altogether and the new slots are not
    // consulted: a slot has volume 1 if it holds audio, else 0.
    if (fxBounce)
    {
        for (int i = 0; i < captureSlots; ++i)
        {
            plan.muted[(size_t)i] = false;
            plan.volumes[(size_t)i] = holdsAudio(riff, i) ? 1.0f : 0.0f;
        }
        return plan;
    }
    // This runs after the mixer's mutes were copied, so that a fresh layer is heard even if its
    // slot was muted before.
    for (const int s : newSlots)
    {
        if (s < 0 || s >= captureSlots)
            continue;
        plan.muted[(size_t)s] = false;
        plan.volumes[(size_t)s] = 1.0f;
    }
    return plan;
}

double measureMixRms(const Riff& riff, const std::array<bool, captureSlots>& muted)
{
    // The length is taken over all buffers, muted ones included, so a muted layer that is the
    // longest still sets the span measured.
    int maxLen = 0;
    for (const auto& buffer : riff.layerBuffers)
        maxLen = std::max(maxLen, buffer.getNumSamples());
    if (maxLen < 1)
        return 0.0;

    // The mix, built layer by layer (each repeating under the longest) so that every layer is one pass over
    // memory; each sample's sum still takes the layers in their order.
    std::vector<double> left(size_t(maxLen), 0.0), right(size_t(maxLen), 0.0);
    for (int k = 0; k < std::min(riff.numSlots(), captureSlots); ++k)
    {
        const auto& buffer = riff.layerBuffers[(size_t)k];
        const int length = buffer.getNumSamples();
        if (length < 1 || buffer.getNumChannels() < 1 || muted[(size_t)k])
            continue;
        const float* l = buffer.getReadPointer(0);
        // A mono layer feeds its only channel to both sides.
        const float* r = buffer.getReadPointer(std::min(1, buffer.getNumChannels() - 1));
        for (int from = 0; from < maxLen; from += length)
        {
            // The last repeat is cut at the end of the mix. With a length of 3 under a maxLen of
            // 8, the passes start at 0, 3 and 6 and add 3, 3 and 2 samples.
            const int count = std::min(length, maxLen - from);
            for (int i = 0; i < count; ++i)
            {
                left[size_t(from + i)] += l[i];
                right[size_t(from + i)] += r[i];
            }
        }
    }

    double sum = 0.0;
    for (int n = 0; n < maxLen; ++n)
        sum += left[size_t(n)] * left[size_t(n)] + right[size_t(n)] * right[size_t(n)];
    // The sum covers two channels, hence 2 * maxLen values. A mono layer at a constant 0.5
    // measures 0.5, not 0.707.
    return std::sqrt(sum / (2.0 * maxLen));
}

float mixGainForRms(double rms) noexcept
{
    // An RMS of 0.5 gives about 0.502. Silence takes the other branch, so there is no division by
    // zero.
    return rms > mixRmsCeiling ? static_cast<float>(mixRmsCeiling / rms) : 1.0f;
}

std::array<CaptureSlotDecision, captureSlots> planCaptureSlots(const Riff& riff,
                                                               const CapturePlanInput& input)
{
    std::array<CaptureSlotDecision, captureSlots> decisions{};
    // A list of zeros counts as no explicit list. Once one entry is set, each new slot with audio
    // takes its own entry, even a 0.
    const bool anyExplicit = std::any_of(input.explicitCategories.begin(), input.explicitCategories.end(),
                                         [](uint8_t c) { return c != 0; });
    for (int j = 0; j < captureSlots; ++j)
    {
        auto& d = decisions[(size_t)j];
        const bool empty = !holdsAudio(riff, j);
        const bool summedHere = input.summed && j == input.summedSlot;
        const bool isNew = contains(input.newSlots, j);
        const bool muteJ = input.plannedMutes[(size_t)j];
        // Only a kept slot can carry over its lock and role. Outside a bounce, a muted slot is not
        // kept, so its lock is dropped.
        const bool kept = !empty && !input.fxBounce && !muteJ && !summedHere && !isNew;

        d.muted = muteJ;
        d.locked = kept && input.mixer.locked[(size_t)j];

        if (kept)
        {
            d.category = entryOr<uint8_t>(input.layerCategories, j, 0);
            d.origin = entryOr<uint8_t>(input.layerOrigins, j, 0);
            d.role = entryOr<uint8_t>(input.layerRoles, j, 0);
        }
        else if (!empty && (input.fxBounce || summedHere))
        {
            d.category = entryOr<uint8_t>(input.layerCategories, j, 0);
            d.origin = entryOr<uint8_t>(input.layerOrigins, j, 0);
        }
        if (anyExplicit && isNew && !empty && j < static_cast<int>(input.explicitCategories.size()))
        {
            d.category = input.explicitCategories[(size_t)j];
            d.origin = entryOr<uint8_t>(input.explicitOrigins, j, 0);
        }

        // The order of the cases decides: a muted slot gets fader 0 even if it is also the summed
        // one. With a gain of 0.5 and a live fader of 0.8, a touched old slot stays at 0.8, while
        // an untouched or new one goes to 0.5. A new slot ignores the touched flag, which belongs
        // to what was there before.
        if (empty)
            d.volumeTouched = false, d.faderLevel = 1.0f;
        else if (muteJ)
            d.volumeTouched = false, d.faderLevel = 0.0f;
        else if (summedHere)
            d.volumeTouched = !input.fxBounce, d.faderLevel = 1.0f;
        else if (!input.fxBounce && !isNew && input.mixer.volumeTouched[(size_t)j])
            d.volumeTouched = true, d.faderLevel = input.mixer.volumes[(size_t)j];
        else
            d.volumeTouched = false, d.faderLevel = input.gain;
    }
    return decisions;
}
} // namespace quelto
