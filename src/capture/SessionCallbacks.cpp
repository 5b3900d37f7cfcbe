/*
 * Keeps the editor's three callbacks under one spin lock and turns each post into a call queued
 * for the message thread; an empty callback queues nothing.
 */
#include "capture/SessionCallbacks.h"

void SessionCallbacks::setMixerLayerVolumeSync(MixerVolume fn)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    mixerLayerVolumeSync = std::move(fn);
}

void SessionCallbacks::setBpmSync(Bpm fn)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    bpmSync = std::move(fn);
}

void SessionCallbacks::setPlayStateSync(PlayState fn)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    playStateSync = std::move(fn);
}

template <typename Callback, typename... Args>
void SessionCallbacks::post(const Callback& callback, Args... args)
{
    const juce::SpinLock::ScopedLockType hold(lock);
    if (!callback)
        return;
    // The queued call owns a copy of the callback and its arguments, so a setter may replace the
    // member before it runs.
    quelto::postToMessageThread(alive.token(), [copy = callback, args...] { copy(args...); });
}

void SessionCallbacks::postMixerVolume(int layer, float volume)
{
    post(mixerLayerVolumeSync, layer, volume);
}

void SessionCallbacks::postBpm(double bpm)
{
    post(bpmSync, bpm);
}

void SessionCallbacks::postPlayState()
{
    post(playStateSync);
}
