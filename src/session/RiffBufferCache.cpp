/*
 * Counts the riff audio held in memory and releases the longest-held audio once it passes a byte
 * budget. Loads report in through onRiffLoaded, which stamps the time; evictIfNeeded later
 * recounts the history itself and picks riffs by those stamps. The protected id, the playing riff
 * and the disk check can each veto a release. Bytes read but not yet installed are counted apart
 * and matter only to hasRoomFor. Where both locks are held, cacheLock is taken before the
 * history's lock.
 */
#include "session/RiffBufferCache.h"

#include <algorithm>

RiffBufferCache::RiffBufferCache(size_t budgetBytes, Clock clockToUse)
    : maxBytes(budgetBytes), protectedId(juce::Uuid::null()), clock(std::move(clockToUse))
{
    if (!clock)
        clock = [] { return juce::Time::currentTimeMillis(); };
    // The null id is the "no riff" id of the system, so a fresh random id matches no riff at all.
    protectedId = juce::Uuid();
}

// Counts sample data only: a stereo buffer of 48000 samples is 2 * 48000 * 4 = 384000 bytes. A
// released riff has no buffers and counts 0, which is how eviction knows it has nothing to give.
size_t RiffBufferCache::bytesOf(const Riff& riff) noexcept
{
    size_t bytes = 0;
    for (auto& buffer : riff.layerBuffers)
        bytes += static_cast<size_t>(buffer.getNumChannels()) * static_cast<size_t>(buffer.getNumSamples()) *
                 sizeof(float);
    return bytes;
}

size_t RiffBufferCache::bytesHeld(RiffHistory& history)
{
    const juce::SpinLock::ScopedLockType hold(history.lock);
    size_t bytes = 0;
    for (auto& riff : history.riffs)
        bytes += bytesOf(riff);
    return bytes;
}

void RiffBufferCache::onRiffLoaded(const juce::Uuid& id, size_t bytes)
{
    const juce::ScopedLock hold(cacheLock);
    // A riff reported again gets a fresh time, but its bytes are not added twice. The total is an
    // estimate until evictIfNeeded recounts the history.
    const bool known = loadTimes.count(id) > 0;
    loadTimes[id] = now();
    if (!known)
        usedBytes += bytes;
}

void RiffBufferCache::setProtected(const juce::Uuid& id)
{
    const juce::ScopedLock hold(cacheLock);
    protectedId = id;
}

bool RiffBufferCache::isProtected(const juce::Uuid& id) const
{
    const juce::ScopedLock hold(cacheLock);
    return id == protectedId;
}

void RiffBufferCache::setPlayingRiffSource(std::function<juce::Uuid()> source)
{
    const juce::ScopedLock hold(cacheLock);
    playingRiff = std::move(source);
}

void RiffBufferCache::setDurabilityCheck(std::function<bool(const Riff&)> check)
{
    const juce::ScopedLock hold(cacheLock);
    isOnDisk = std::move(check);
}

bool RiffBufferCache::isSafeToEvict(const Riff& riff) const
{
    const juce::ScopedLock hold(cacheLock);
    return isSafeToEvictLocked(riff, playingRiff ? playingRiff() : juce::Uuid::null());
}

bool RiffBufferCache::isSafeToEvictLocked(const Riff& riff, const juce::Uuid& playing) const
{
    if (riff.id == protectedId || !riff.audioLoaded.load() || riff.layers == 0)
        return false;
    if (!playing.isNull() && riff.id == playing)
        return false;
    if (bytesOf(riff) == 0)
        return false;
    // During eviction this runs with the history's spin lock held, and that lock is not
    // re-entrant, so the check must not take it.
    if (isOnDisk && !isOnDisk(riff))
        return false;
    const auto loaded = loadTimes.find(riff.id);
    // A riff stamped at 100000 stays until the clock reads 130000; one without a stamp has no
    // waiting time.
    return loaded == loadTimes.end() || now() - loaded->second >= minimumResidencyMs;
}

size_t RiffBufferCache::evictIfNeeded(RiffHistory& history)
{
    const juce::ScopedLock hold(cacheLock);
    const auto playing = playingRiff ? playingRiff() : juce::Uuid::null();
    std::vector<std::vector<juce::AudioBuffer<float>>> released; // freed after the history's lock is let go
    size_t releasedBytes = 0;
    {
        const juce::SpinLock::ScopedLockType holdHistory(history.lock);
        size_t held = 0;
        for (auto& riff : history.riffs)
            held += bytesOf(riff);
        usedBytes = held;
        if (usedBytes <= maxBytes)
            return 0;

        // Every riff that holds audio counts; the ones loaded longest ago go first (riffs the cache never saw
        // loaded, made in memory, count as the oldest), in history order among equals.
        std::vector<std::pair<juce::int64, size_t>> candidates;
        for (size_t i = 0; i < history.riffs.size(); ++i)
        {
            const auto& riff = history.riffs[i];
            if (bytesOf(riff) == 0)
                continue;
            const auto loaded = loadTimes.find(riff.id);
            candidates.emplace_back(loaded == loadTimes.end() ? 0 : loaded->second, i);
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });

        // With a budget of 100 and 150 held, releasing the oldest 30 leaves 120, so the next 40
        // goes too and the loop stops at 80. If too many riffs are refused, the total stays above
        // the budget.
        for (auto& candidate : candidates)
        {
            if (usedBytes <= maxBytes)
                break;
            auto& riff = history.riffs[candidate.second];
            if (!isSafeToEvictLocked(riff, playing))
                continue;
            const auto bytes = bytesOf(riff);
            releasedBytes += bytes;
            // Moved out rather than freed here, so that the spin lock is not held while large
            // buffers are given back.
            released.push_back(std::move(riff.layerBuffers));
            riff.layerBuffers.clear();
            riff.audioLoaded = false;
            riff.loadRequested = false;
            riff.slotsLoaded = 0;
            usedBytes = bytes > usedBytes ? 0 : usedBytes - bytes;
            // With the stamp gone, the next load counts as new and adds its bytes again.
            loadTimes.erase(riff.id);
        }
        history.bumpRevision();
    }
    released.clear();
    return releasedBytes;
}

bool RiffBufferCache::hasRoomFor(RiffHistory& history, size_t extraBytes) const
{
    // bytesHeld lets the history's lock go before cacheLock is taken; holding it across would
    // reverse the order evictIfNeeded uses and could deadlock.
    const auto held = bytesHeld(history);
    const juce::ScopedLock hold(cacheLock);
    return held + inFlightBytes + extraBytes <= maxBytes;
}

void RiffBufferCache::addInFlight(size_t bytes)
{
    const juce::ScopedLock hold(cacheLock);
    inFlightBytes += bytes;
}

void RiffBufferCache::removeInFlight(size_t bytes)
{
    const juce::ScopedLock hold(cacheLock);
    inFlightBytes = bytes > inFlightBytes ? 0 : inFlightBytes - bytes;
}

size_t RiffBufferCache::getUsedBytes() const
{
    const juce::ScopedLock hold(cacheLock);
    return usedBytes;
}
