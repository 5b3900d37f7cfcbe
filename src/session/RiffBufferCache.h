#pragma once

#include "core/Riff.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <map>

// A byte budget for the riff audio held in memory. When the riffs of the history hold more than the budget,
// the audio of the riffs loaded longest ago is released until they fit; a released riff reads back from its
// layer files when it is needed again.
//
// Never released: the protected riff (the one being loaded for playing), the riff that is playing, a riff
// loaded less than 30 seconds ago, and a riff whose audio is not all whole on disk yet.
//
// Threads: `onRiffLoaded` and `setProtected` on the message thread, `evictIfNeeded` on the disk thread; every
// operation takes `cacheLock`, and the history's lock is only ever taken inside it.
class RiffBufferCache
{
public:
    using Clock = std::function<juce::int64()>; // milliseconds since the epoch
    static constexpr juce::int64 minimumResidencyMs = 30000;

    explicit RiffBufferCache(size_t maxBytes, Clock clock = {});

    void onRiffLoaded(const juce::Uuid& id, size_t bytes);
    void setProtected(const juce::Uuid& id);
    bool isProtected(const juce::Uuid& id) const;
    // Who is playing now (the playback engine's current riff); read under the history's lock.
    void setPlayingRiffSource(std::function<juce::Uuid()> source);
    // Whether all of a riff's audio is whole on disk; read under the history's lock. Without a check every
    // riff counts as on disk.
    void setDurabilityCheck(std::function<bool(const Riff&)> check);

    bool isSafeToEvict(const Riff& riff) const;
    // Releases audio until the history fits the budget; gives the bytes released, already freed on return.
    size_t evictIfNeeded(RiffHistory& history);

    // Whether riffs of `extraBytes` more, beyond those in the history and those read but not yet installed,
    // fit the budget. Background loading asks before it reads a riff.
    bool hasRoomFor(RiffHistory& history, size_t extraBytes) const;
    // Audio read on the disk thread and on its way to the history.
    void addInFlight(size_t bytes);
    void removeInFlight(size_t bytes);

    size_t getUsedBytes() const;
    size_t getMaxBytes() const noexcept { return maxBytes; }

    static size_t bytesOf(const Riff& riff) noexcept;
    // The bytes of every riff of the history that holds audio. Takes the history's lock.
    static size_t bytesHeld(RiffHistory& history);

private:
    bool isSafeToEvictLocked(const Riff& riff, const juce::Uuid& playing) const;
    juce::int64 now() const { return clock(); }

    std::map<juce::Uuid, juce::int64> loadTimes;
    size_t usedBytes = 0;
    size_t inFlightBytes = 0;
    const size_t maxBytes;
    juce::Uuid protectedId;
    std::function<juce::Uuid()> playingRiff;
    std::function<bool(const Riff&)> isOnDisk;
    Clock clock;
    juce::CriticalSection cacheLock;
};
