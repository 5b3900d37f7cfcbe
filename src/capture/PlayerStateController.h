#pragma once

#include "capture/FxLock.h"
#include "core/QueltoAudioState.h"
#include "session/PlayerManager.h"

#include <cstdint>

class QueltoAudioEngine;

// The write path of a player's controls in the shared state: input gains, monitoring, tab, input mode,
// the mega pads with their owners and the effects hold, the layer selection, layer colours, and setting up
// and resetting a player's audio slot.
//
// Threads: message thread, except `setPad`, which the network threads call, several at once. The pad
// owners and the effects hold change under `fxLock.mutex`; the pad records and their publication, inside
// it, under the engine's pad writer lock, which the editor's pads take too.
class PlayerStateController : public PlayerSlots
{
public:
    static constexpr int numPads = 24;

    PlayerStateController(QueltoAudioState& state, QueltoAudioEngine& engine);

    void preparePlayerSlot(int player) override;
    void resetPlayer(int player) override;
    void resetPlayerFxActiveState(int index);

    void setGain(int input, float gain, int player);
    void setMonitor(bool on, int player);
    void setTab(int tab, int player);
    void setInputMode(int mode);
    void setPad(int pad, bool pressed, float x, float y, int player);
    void setPadXY(int pad, float x, float y, int player);
    void handleLayerSelect(uint8_t layerMask, int player);
    void setJamActive(bool on);
    void setLayerColor(int index, uint32_t argb);

    uint32_t getThemeColor() const;
    int getScaleIndex() const;
    int getRootNote() const;
    double getCurrentBpm() const;
    int getServerPort() const;

    // The effects hold, shared with the reverb-algorithm command.
    FxLock& getFxLock() noexcept { return fxLock; }

private:
    void clearInputEffects(int index);
    // With the pad writer lock held: a new press of a pad starts its effect or steps the pitch.
    void startEffect(int pad, float x);
    // With the pad writer lock held: the pads as the audio thread is to read them from its next block.
    void publishPads();

    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    FxLock fxLock;
};
