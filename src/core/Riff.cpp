/*
 * Reads a riff's per-layer lists with defaults, copies and summarises its audio, and keeps the
 * history's vector of riffs in step with its index by id. A slot's number is its position in
 * `layerBuffers`, and a buffer without samples marks the slot as free. In the history, a change to
 * `riffs` is followed by the matching change to `idIndex` and a step of `revision` under one hold
 * of the lock. Lookups go from id to text to position, then check the riff found there.
 */
#include "core/Riff.h"

namespace quelto
{
CompositeRole compositeRoleFor(InstrumentCategory category) noexcept
{
    // A switch rather than a cast, because the two enums number their values differently: Kick is
    // 4 as a category but 3 as a role. Other has no role of its own and ends in None.
    switch (category)
    {
    case InstrumentCategory::Drums:
        return CompositeRole::Drums;
    case InstrumentCategory::Bass:
        return CompositeRole::Bass;
    case InstrumentCategory::Kick:
        return CompositeRole::Kick;
    default:
        return CompositeRole::None;
    }
}

juce::String riffIdToText(const juce::Uuid& id)
{
    return id.toString(); // the framework's form is already 32 lower-case digits without dashes
}
} // namespace quelto

namespace
{
// The fallback has its own type so that a plain 0 or the riff's own tempo can serve a list of
// another type. A negative slot takes the fallback just as one past the end does.
template <typename T, typename D>
T valueAt(const std::vector<T>& list, int slot, D fallback) noexcept
{
    return juce::isPositiveAndBelow(slot, static_cast<int>(list.size())) ? static_cast<T>(list[(size_t)slot])
                                                                         : static_cast<T>(fallback);
}
} // namespace

Riff::Riff()
{
    captureTime = juce::Time::currentTimeMillis();
}

Riff Riff::deepCopy() const
{
    // Copying a juce::AudioBuffer that refers to outside memory gives another reference to that
    // memory, so the member copy alone may share samples. The loop then swaps in buffers that
    // allocate their own.
    Riff copy(*this);
    for (size_t slot = 0; slot < layerBuffers.size(); ++slot)
    {
        const auto& source = layerBuffers[slot];
        if (source.getNumSamples() == 0)
            continue;
        juce::AudioBuffer<float> owned(source.getNumChannels(), source.getNumSamples());
        for (int channel = 0; channel < source.getNumChannels(); ++channel)
            owned.copyFrom(channel, 0, source, channel, 0, source.getNumSamples());
        copy.layerBuffers[slot] = std::move(owned);
    }
    return copy;
}

void Riff::computePeaks()
{
    waveformPeaks.clear();
    for (const auto& buffer : layerBuffers)
    {
        std::vector<float> peaks(peaksPerLayer, 0.0f);
        const int n = buffer.getNumSamples();
        // 6400 samples give bins of 100, so bin 63 covers 6300 to 6399. With fewer than 64 samples
        // each bin takes one sample: for 10 samples, bins 10 to 63 get a length of zero or less
        // and stay 0.
        const int width = n >= peaksPerLayer ? n / peaksPerLayer : 1;
        for (int bin = 0; bin < peaksPerLayer; ++bin)
        {
            const int start = bin * width;
            const int length = std::min(width, n - start);
            for (int channel = 0; channel < buffer.getNumChannels() && length > 0; ++channel)
                peaks[(size_t)bin] =
                    std::max(peaks[(size_t)bin], buffer.getMagnitude(channel, start, length));
        }
        waveformPeaks.push_back(std::move(peaks));
    }
}

bool Riff::isSlotFree(int slot) const noexcept
{
    // A slot outside the list counts as free, so callers need no range check of their own.
    return !juce::isPositiveAndBelow(slot, numSlots()) || layerBuffers[(size_t)slot].getNumSamples() == 0;
}

uint8_t Riff::heldSlotMask() const noexcept
{
    uint8_t mask = 0;
    // Stops at eight slots because the mask has eight bits. Audio in slots 0 and 2 gives 1 + 4 =
    // 5.
    for (int slot = 0; slot < std::min(maxLayers, numSlots()); ++slot)
        if (!isSlotFree(slot))
            mask |= uint8_t(1u << slot);
    return mask;
}

float Riff::gainOf(int slot) const noexcept
{
    return valueAt(gains, slot, 1.0f);
}
float Riff::barsOf(int slot) const noexcept
{
    // Falls back to the riff's own length, as `bpmOf` does to its tempo; the other accessors fall
    // back to fixed neutral values.
    return valueAt(layerBars, slot, bars);
}
double Riff::bpmOf(int slot) const noexcept
{
    return valueAt(layerBpms, slot, bpm);
}
int Riff::playerOf(int slot) const noexcept
{
    return valueAt(layerPlayerIds, slot, 1);
}
bool Riff::mutedOf(int slot) const noexcept
{
    return valueAt(layerMuted, slot, false);
}
bool Riff::duckedOf(int slot) const noexcept
{
    return valueAt(layerDucked, slot, false);
}
bool Riff::reversedOf(int slot) const noexcept
{
    return valueAt(layerReversed, slot, false);
}
bool Riff::kickOriginOf(int slot) const noexcept
{
    return valueAt(layerKickOrigin, slot, false);
}
float Riff::faderLevelOf(int slot) const noexcept
{
    return valueAt(layerFaderLevels, slot, 1.0f);
}
bool Riff::volumeTouchedOf(int slot) const noexcept
{
    return valueAt(layerVolumeTouched, slot, false);
}
bool Riff::lockedOf(int slot) const noexcept
{
    return valueAt(layerLocked, slot, false);
}

quelto::InstrumentCategory Riff::categoryOf(int slot) const noexcept
{
    return static_cast<quelto::InstrumentCategory>(valueAt(layerInstrumentCategories, slot, 0));
}

quelto::CompositeRole Riff::compositeRoleOf(int slot) const noexcept
{
    return static_cast<quelto::CompositeRole>(valueAt(layerCompositeRoles, slot, 0));
}

quelto::ClassificationOrigin Riff::originOf(int slot) const noexcept
{
    return static_cast<quelto::ClassificationOrigin>(valueAt(layerClassificationOrigins, slot, 0));
}

Riff* RiffHistory::addRiff(Riff&& riff)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    // Taken before the riff is moved into the vector. With a duplicate id both riffs stay and the
    // index points to the newer one.
    const auto key = quelto::riffIdToText(riff.id);
    riffs.push_back(std::move(riff));
    revision.fetch_add(1);
    idIndex[key] = static_cast<int>(riffs.size()) - 1;
    // The pointer lasts until `riffs` next reallocates or shifts its elements, so a later add or
    // removal can invalidate it.
    return &riffs.back();
}

bool RiffHistory::removeRiff(const juce::Uuid& id)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    const auto before = riffs.size();
    std::erase_if(riffs, [&](const Riff& riff) { return riff.id == id; });
    if (riffs.size() == before)
        return false;
    revision.fetch_add(1);
    // Erasing shifts every later riff down, which makes their stored positions wrong; the index is
    // therefore rebuilt whole.
    rebuildIdIndex();
    return true;
}

void RiffHistory::clear()
{
    const juce::SpinLock::ScopedLockType hold(lock);
    riffs.clear();
    idIndex.clear();
    revision.fetch_add(1);
}

void RiffHistory::rebuildIdIndex()
{
    idIndex.clear();
    idIndex.reserve(riffs.size());
    for (size_t i = 0; i < riffs.size(); ++i)
        idIndex[quelto::riffIdToText(riffs[i].id)] = static_cast<int>(i);
}

int RiffHistory::indexOf(const juce::Uuid& id) const
{
    const auto found = idIndex.find(quelto::riffIdToText(id));
    // The position is checked against the riff itself, so an index entry gone stale yields -1
    // instead of another riff.
    if (found == idIndex.end() || !juce::isPositiveAndBelow(found->second, static_cast<int>(riffs.size())) ||
        riffs[(size_t)found->second].id != id)
        return -1;
    return found->second;
}

std::vector<std::vector<float>> RiffHistory::getWaveformPeaks(const juce::Uuid& id) const
{
    const juce::SpinLock::ScopedLockType hold(lock);
    const int index = indexOf(id);
    // The copy is made while the lock is still held. `indexOf` takes no lock itself, since a
    // juce::SpinLock cannot be entered twice by one thread.
    return index < 0 ? std::vector<std::vector<float>>{} : riffs[(size_t)index].waveformPeaks;
}
