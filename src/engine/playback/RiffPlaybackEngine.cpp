/*
 * Gets riffs to the audio thread and keeps the mixer values it reads. A direct request copies the
 * riff on the calling thread and installs it at once; a background request copies on a worker,
 * which parks the result in `pendingSwap` for `serviceInstallations` to install. Each request
 * raises `swapGeneration`, and a parked copy whose number is no longer the latest is dropped.
 * `install` publishes through `current` and hands the replaced copy to the graveyard.
 * `installLock` guards the installed copy and the ids, `pendingLock` the parked swap and the
 * shutdown flag.
 */
#include "engine/playback/RiffPlaybackEngine.h"

#include "platform/ThreadPriority.h"

#include <cmath>

namespace
{
constexpr double pumpRampSeconds = 0.02;

bool isMixerLayer(int layer) noexcept
{
    return layer >= 0 && layer < RiffPlaybackEngine::numMixerLayers;
}
} // namespace

RiffPlaybackEngine::RiffPlaybackEngine() : currentId(juce::Uuid::null())
{
    // These two arrays have no initialiser in the class, so they get their starting level of 1
    // here.
    for (int i = 0; i < numMixerLayers; ++i)
    {
        mixerVolumes[size_t(i)].store(1.0f);
        appliedVolumes[size_t(i)].store(1.0f);
    }
    configurePumpRamps(44100.0);
    // The tick is needed even without new riffs: it comes back for retired copies that could not
    // be freed earlier.
    startTimer(installPeriodMs);
}

RiffPlaybackEngine::~RiffPlaybackEngine()
{
    {
        // Under this lock a worker has either parked its copy already, which is dropped here, or
        // will see the flag when it gets the lock.
        const std::lock_guard<std::mutex> hold(pendingLock);
        shuttingDown = true;
        pendingSwap.reset();
    }
    stopTimer();
    // A worker still copying finds `shuttingDown` and drops its copy; it must be gone before our locks are.
    workers.waitForAll();
    // Cleared before `owned` is freed, so that the pointer never outlives the copy behind it.
    current.store(nullptr);
    const std::lock_guard<std::mutex> hold(installLock);
    owned.reset();
    graveyard.collect(true);
}

void RiffPlaybackEngine::configurePumpRamps(double rate) noexcept
{
    // Rounds down to whole samples: 48000 Hz gives 960. The reset also puts each ramp back to off,
    // so a pump that is on fades in again from the next block.
    const int length = rate > 0.0 ? int(std::floor(rate * pumpRampSeconds)) : 882;
    for (auto& ramp : pumpRamps)
        ramp.reset(length);
}

void RiffPlaybackEngine::prepare(double newSampleRate, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;
    configurePumpRamps(newSampleRate);
    const std::lock_guard<std::mutex> hold(installLock);
    if (owned != nullptr)
        owned->buildStretch(newMaxBlockSize); // audio is stopped: the copy may be changed in place
}

void RiffPlaybackEngine::mirrorMixer(const Riff& riff) noexcept
{
    // Solo is not taken from the riff, so a soloed slot stays soloed across a change of riff.
    // `appliedVolumes` is left alone too: only the target level changes here.
    for (int i = 0; i < numMixerLayers; ++i)
    {
        const auto slot = size_t(i);
        mixerMuted[slot].store(riff.mutedOf(i), std::memory_order_release);
        mixerPump[slot].store(riff.duckedOf(i), std::memory_order_release);
        mixerReversed[slot].store(riff.reversedOf(i), std::memory_order_release);
        mixerVolumes[slot].store(riff.faderLevelOf(i), std::memory_order_release);
        mixerVolumeTouched[slot].store(riff.volumeTouchedOf(i), std::memory_order_release);
        mixerLocked[slot].store(riff.lockedOf(i), std::memory_order_release);
    }
}

void RiffPlaybackEngine::install(std::unique_ptr<PlayingRiff> copy)
{
    // Priming runs before the lock is taken, so callers asking for the current id do not wait for
    // it.
    if (copy != nullptr)
        primeForNextBlock(*copy); // not yet seen by the audio thread: ours to change
    const std::lock_guard<std::mutex> hold(installLock);
    currentId = copy != nullptr ? copy->id : juce::Uuid::null();
    // The new pointer goes out before the old copy is retired; the other way round, a block could
    // still pick up a copy already queued for freeing. The release store pairs with the acquire
    // load in `processNextBlock`. A null copy leaves nothing playing.
    current.store(copy.get(), std::memory_order_release);
    graveyard.retire(std::move(owned));
    owned = std::move(copy);
}

void RiffPlaybackEngine::playRiff(const Riff& riff, bool, int continuingLayers)
{
    // The slow copy comes first, so the old riff does not play through it with the new mixer. The
    // mixer must still be set before `playCopy`, because priming reads `mixerReversed` and a prime
    // made for the wrong direction is not used.
    auto copy = copyForPlayback(riff, continuingLayers);
    mirrorMixer(riff);
    playCopy(std::move(copy));
}

std::unique_ptr<PlayingRiff> RiffPlaybackEngine::copyForPlayback(const Riff& riff, int continuingLayers) const
{
    return PlayingRiff::copyOf(riff, continuingLayers, maxBlockSize);
}

void RiffPlaybackEngine::playCopy(std::unique_ptr<PlayingRiff> copy,
                                  const PlayingRiff::SlotLevels& startLevels)
{
    if (copy == nullptr)
        return;
    // Written before the hand-over, since the audio thread may read the levels as soon as
    // `install` publishes the copy.
    copy->startLevels = startLevels;
    // Supersede any copy still being prepared in the background: the latest request is the one that plays.
    swapGeneration.fetch_add(1);
    // Reads the id before the copy is moved away. `noteRequest` and `install` each lock
    // `installLock`, which is not recursive, so neither may be called with it held.
    noteRequest(copy->id);
    install(std::move(copy));
}

PlayingRiff::SlotLevels RiffPlaybackEngine::levelsOfNextBlock() const
{
    const std::lock_guard<std::mutex> hold(installLock);
    // The flag first: once the audio thread has taken a copy's levels, the applied ones read after it are
    // at least as new.
    const bool pending = owned != nullptr && !owned->startLevelsTaken.load(std::memory_order_acquire);
    PlayingRiff::SlotLevels levels{};
    for (size_t i = 0; i < levels.size(); ++i)
    {
        levels[i] = appliedVolumes[i].load(std::memory_order_acquire);
        // With 0.8 applied and an untaken start level of 0.5, the slot reports 0.5; a start level
        // that is NaN or negative leaves 0.8.
        if (const float start = owned != nullptr ? owned->startLevels[i] : 0.0f;
            pending && std::isfinite(start) && start >= 0.0f)
            levels[i] = start;
    }
    return levels;
}

void RiffPlaybackEngine::playRiffAsync(const Riff& riff, RiffHistory& history, bool, int continuingLayers)
{
    // `fetch_add` returns the old value, hence the + 1: from 4 the counter goes to 5 and this
    // request is number 5. A following `playCopy` makes it 6, and copy 5 is then not installed.
    const int32_t generation = swapGeneration.fetch_add(1) + 1;
    noteRequest(riff.id);
    mirrorMixer(riff);
    // The worker gets the id, not the riff, whose reference need not outlive this call. It does
    // use `history` by reference, so the history must last until the worker is done.
    const auto id = riff.id;
    const int blockSizeForCopies = maxBlockSize;
    // Without a thread to be had, this request installs nothing.
    workers.launch([this, id, &history, continuingLayers, generation, blockSizeForCopies] {
        runAsyncInstall(id, history, continuingLayers, generation, blockSizeForCopies);
    });
}

void RiffPlaybackEngine::runAsyncInstall(juce::Uuid id, RiffHistory& history, int continuingLayers,
                                         int32_t generation, int blockSizeForCopies)
{
    quelto::platform::setCurrentThreadToUtilityPriority();
    std::unique_ptr<PlayingRiff> copy;
    {
        // Held during the whole copy, because `riff` refers to an element inside the history. An
        // unknown id or a riff without slots yields no copy, and the installed riff plays on.
        const juce::SpinLock::ScopedLockType hold(history.lock);
        for (const auto& riff : history.riffs)
            if (riff.id == id)
            {
                if (riff.numSlots() > 0)
                    copy = PlayingRiff::copyOf(riff, continuingLayers, blockSizeForCopies);
                break;
            }
    }
    if (copy == nullptr)
        return;
    // Declared before the lock guard and so destroyed after it: the replaced copy's samples are
    // freed once `pendingLock` is released.
    std::unique_ptr<PendingSwap> superseded;
    const std::lock_guard<std::mutex> hold(pendingLock);
    // Workers can finish out of order: if request 7 is already parked, request 5 arriving late
    // must not replace it.
    if (shuttingDown || (pendingSwap != nullptr && pendingSwap->generation > generation))
        return; // `copy` is freed here, on the worker
    superseded = std::move(pendingSwap);
    pendingSwap = std::make_unique<PendingSwap>(PendingSwap{std::move(copy), generation});
    triggerAsyncUpdate(); // the message thread installs it now rather than at the timer's next tick
}

void RiffPlaybackEngine::serviceInstallations()
{
    std::unique_ptr<PendingSwap> swap;
    {
        const std::lock_guard<std::mutex> hold(pendingLock);
        // Only the move happens under the lock; installing and freeing follow outside it, so a
        // finishing worker does not wait for them.
        swap = std::move(pendingSwap);
    }
    if (swap != nullptr && swap->generation == swapGeneration.load())
        install(std::move(swap->copy));
    swap.reset();
    graveyard.collect();
}

bool RiffPlaybackEngine::isRiffPlaying(const juce::Uuid& id) const
{
    const std::lock_guard<std::mutex> hold(installLock);
    // A null `currentId` means nothing is installed, so asking for the null id gives false.
    return !currentId.isNull() && currentId == id;
}

juce::Uuid RiffPlaybackEngine::getCurrentlyPlayingRiffId() const
{
    const std::lock_guard<std::mutex> hold(installLock);
    return currentId;
}

juce::Uuid RiffPlaybackEngine::getRequestedRiffId() const
{
    const std::lock_guard<std::mutex> hold(installLock);
    return requestedId;
}

void RiffPlaybackEngine::noteRequest(const juce::Uuid& id)
{
    const std::lock_guard<std::mutex> hold(installLock);
    requestedId = id;
}

void RiffPlaybackEngine::setLayerLoopParams(int layer, float bars)
{
    if (!std::isfinite(bars) || bars <= 0.0f)
        return;
    const std::lock_guard<std::mutex> hold(installLock);
    // Changes the installed copy only; a riff installed later brings its own lengths.
    if (owned != nullptr && layer >= 0 && size_t(layer) < owned->layerBars.size())
        owned->layerBars[size_t(layer)].store(bars, std::memory_order_relaxed);
}

void RiffPlaybackEngine::setMixerLayerVolume(int layer, float volume) noexcept
{
    if (isMixerLayer(layer))
        mixerVolumes[size_t(layer)].store(volume, std::memory_order_release);
}

void RiffPlaybackEngine::setMixerLayerMute(int layer, bool muted) noexcept
{
    if (isMixerLayer(layer))
        mixerMuted[size_t(layer)].store(muted, std::memory_order_release);
}

void RiffPlaybackEngine::setMixerLayerSolo(int layer, bool solo) noexcept
{
    if (isMixerLayer(layer))
        mixerSolo[size_t(layer)].store(solo, std::memory_order_release);
}

void RiffPlaybackEngine::setMixerLayerPump(int layer, bool pump) noexcept
{
    if (isMixerLayer(layer))
        mixerPump[size_t(layer)].store(pump, std::memory_order_release);
}

void RiffPlaybackEngine::setMixerLayerReverse(int layer, bool reversed) noexcept
{
    if (isMixerLayer(layer))
        mixerReversed[size_t(layer)].store(reversed, std::memory_order_release);
}

float RiffPlaybackEngine::consumeLayerPeak(int layer) const noexcept
{
    // Reading does not reset the peak; it falls through `updateMeters` or `decayPeaks`.
    return isMixerLayer(layer) ? layerPeaks[size_t(layer)].load(std::memory_order_relaxed) : 0.0f;
}

float RiffPlaybackEngine::consumeLayerBassPeak(int layer) const noexcept
{
    return isMixerLayer(layer) ? layerBassPeaks[size_t(layer)].load(std::memory_order_relaxed) : 0.0f;
}

void RiffPlaybackEngine::decayPeaks() noexcept
{
    // A replacement hands its levels over in its first block, whether the transport runs or not.
    blocks.beginBlock();
    // Loaded between `beginBlock` and `endBlock`, which mark the time in which a retired copy may
    // still be in use.
    if (PlayingRiff* riff = current.load(std::memory_order_acquire); riff != nullptr)
        takeStartLevels(*riff);
    blocks.endBlock();

    // Applied once per stopped block, so the fall depends on the block count: 1.0 becomes 0.9,
    // then 0.81, and is below 0.1 after 22 blocks.
    constexpr float decay = 0.9f;
    for (int i = 0; i < numMixerLayers; ++i)
    {
        auto& peak = layerPeaks[size_t(i)];
        auto& bass = layerBassPeaks[size_t(i)];
        // A separate load and store is enough, as the peaks are written by the audio thread alone.
        peak.store(peak.load(std::memory_order_relaxed) * decay, std::memory_order_relaxed);
        bass.store(bass.load(std::memory_order_relaxed) * decay, std::memory_order_relaxed);
    }
}
