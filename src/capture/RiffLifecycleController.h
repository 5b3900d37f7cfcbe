#pragma once

#include "capture/CaptureSources.h"
#include "capture/HomingArrangement.h"
#include "capture/SessionCallbacks.h"
#include "core/QueltoAudioState.h"
#include "core/Riff.h"

#include <optional>

class QueltoAudioEngine;
class SessionManager;

// What happens to whole riffs: a new blank riff, loading a riff into playback (waiting for its audio when it
// is still on disk), deleting, link files, resetting the environment, layer locks, loop lengths, panic, and
// the mix commit and consolidation. Whenever it installs a riff it puts the playback mixer in line with it
// and tells the native editor.
//
// Threads: message thread only. The referenced objects are owned elsewhere and outlive the controller.
class RiffLifecycleController
{
public:
    RiffLifecycleController(QueltoAudioState& state, QueltoAudioEngine& engine, RiffHistory& history,
                            SessionManager& sessionManager, SessionCallbacks& callbacks);
    ~RiffLifecycleController();

    void createNewBlankRiff();
    // The flag is accepted and has no effect.
    void loadRiff(const juce::Uuid& id, bool flag = false);
    // The riff is current or is the one being waited for.
    bool isRiffActive(const juce::Uuid& id) const;
    // Where the layers of a changed riff went. Entry s of `moved` is the slot that now holds what slot s
    // held; several slots go into one when they were folded into a composite. `rebuilt` marks the slots
    // whose mixer values the change itself set in the riff: a composite and the slots folded into it.
    struct SlotChange
    {
        HomingPermutation moved{0, 1, 2, 3, 4, 5, 6, 7};
        uint8_t rebuilt = 0;
    };
    // The live mixer while `id` is the riff that plays and no other is on its way: what a change to it
    // must sound like.
    std::optional<quelto::LiveMixer> liveMixerWhilePlaying(const juce::Uuid& id) const;
    // Puts a changed riff into playback again when it is still the current one, keeping the transport and
    // the tempo, without a fade. The live mixer and every player's layer selection follow the layers to
    // their new slots; a rebuilt slot takes its fader, lock, pump and reverse from the riff and stays muted
    // only when every layer that went into it was. Each layer is heard at the level it was heard at before,
    // and a rebuilt slot at its fader, from the first block of the changed riff on. Copies the riff's audio
    // on this thread.
    void refreshRiff(const juce::Uuid& id, const SlotChange& change);
    void deleteRiff(const juce::Uuid& id);
    juce::String loadRiffLink(const juce::File& file);
    void resetEnvironment(bool clearBpm);
    void toggleLayerLock(int layer, int player);
    void setLoopLength(int layer, float bars);
    void panic();
    void commitCurrentMix();
    void consolidateSelectedMix(uint8_t layerMask, int player);

private:
    void onRiffLoaded(const juce::Uuid& id);
    void installLoaded(const Riff& riff);
    void setNeutral(int slot);
    void selectAll();
    void startTransport();
    void addAndLoad(Riff&& riff);
    juce::Uuid currentId() const;

    juce::Uuid pendingLoadRiffId;
    bool awaitingLoad = false;
    juce::Uuid currentAtRequest; // what was playing when the awaited load was asked for
    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    RiffHistory& history;
    SessionManager& sessionManager;
    SessionCallbacks& callbacks;
    quelto::Liveness alive;
};
