#pragma once

#include "core/MessageThread.h"

#include <juce_core/juce_core.h>

#include <functional>

// The route by which capture and the riff lifecycle tell the native editor of mixer, tempo and play-state
// changes. The editor installs the callbacks when it opens and empties them when it closes.
//
// Threads: the setters and the posts may be called from any thread but the audio thread. A posted update
// runs later on the message thread, and does nothing once these callbacks are destroyed.
class SessionCallbacks
{
public:
    using MixerVolume = std::function<void(int layer, float volume)>;
    using Bpm = std::function<void(double bpm)>;
    using PlayState = std::function<void()>;

    void setMixerLayerVolumeSync(MixerVolume fn);
    void setBpmSync(Bpm fn);
    void setPlayStateSync(PlayState fn);

    void postMixerVolume(int layer, float volume);
    void postBpm(double bpm);
    // The receiver reads QueltoAudioState::isPlaying itself.
    void postPlayState();

private:
    template <typename Callback, typename... Args>
    void post(const Callback& callback, Args... args);

    MixerVolume mixerLayerVolumeSync;
    Bpm bpmSync;
    PlayState playStateSync;
    juce::SpinLock lock;
    quelto::Liveness alive; // destroyed first of all, so that queued posts find it gone
};
