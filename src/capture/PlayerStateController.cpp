/*
 * Applies player commands to the shared atomics and the engine. Plain settings are single stores,
 * while a pad command checks who owns the pad, changes the pad record and then publishes the pads
 * for the audio thread. The pad methods take `fxLock.mutex` first and the engine's pad writer lock
 * inside it. Calls number players from 1, the state arrays from 0.
 */
#include "capture/PlayerStateController.h"

#include "engine/QueltoAudioEngine.h"

#include <algorithm>

namespace
{
constexpr int lastTouchedMegaPad = 2;
constexpr int micTab = 0;

int clampPlayer(int player) noexcept
{
    // An out-of-range player becomes the nearest valid one, 0 becoming 1, so the result minus one
    // is a valid index.
    return std::clamp(player, 1, QueltoAudioState::numPlayers);
}

bool isPlayer(int player) noexcept
{
    // Preparing and resetting a slot refuse a bad number instead of clamping it, which would wipe
    // the slot of another player.
    return player >= 1 && player <= QueltoAudioState::numPlayers;
}

template <typename T>
void store(std::atomic<T>& field, T value) noexcept
{
    // `T` is deduced from both arguments, so the value must have exactly the field's type; hence
    // casts such as `int(layerMask)`. The release order lets a thread that acquires the new value
    // also see what was written before it.
    field.store(value, std::memory_order_release);
}
} // namespace

PlayerStateController::PlayerStateController(QueltoAudioState& state, QueltoAudioEngine& engine)
    : state(state), engine(engine), fxLock(state)
{
}

// Takes a zero-based index and does not check it; the callers do. It clears only the active flags,
// so the effects' other settings stay.
void PlayerStateController::clearInputEffects(int index)
{
    store(state.autotune[(size_t)index].active, false);
    store(state.choir[(size_t)index].active, false);
    store(state.chorus[(size_t)index].active, false);
    store(state.delay[(size_t)index].active, false);
    store(state.reverb[(size_t)index].active, false);
    store(state.lowpass[(size_t)index].active, false);
    store(state.pitchShift[(size_t)index].active, false);
}

void PlayerStateController::preparePlayerSlot(int player)
{
    if (!isPlayer(player))
        return;
    engine.preparePlayerSlot(player - 1);
    clearInputEffects(player - 1);
}

void PlayerStateController::resetPlayerFxActiveState(int index)
{
    // Unlike `resetPlayer`, this takes the zero-based index: 0 stands for player 1.
    if (index >= 0 && index < QueltoAudioState::numPlayers)
        clearInputEffects(index);
}

void PlayerStateController::resetPlayer(int player)
{
    if (!isPlayer(player))
        return;
    const auto i = static_cast<size_t>(player - 1);
    for (int slot = 0; slot < QueltoAudioState::numInputSlots; ++slot)
    {
        store(state.playerInputCodes[i][(size_t)slot], -1);
        store(state.inputGains[i][(size_t)slot], 1.0f);
        store(state.playerInputEnabled[i][(size_t)slot], true);
    }
    store(state.monitorOn[i], true);
    // `handleLayerSelect` gives all players the same mask, so a reset player takes over the first
    // player's selection rather than a default.
    store(state.playerSelectedLayers[i], state.playerSelectedLayers[0].load(std::memory_order_acquire));
    store(state.levelRiderEnabled[i], false);
    store(state.playerSoftClipperEnabled[i], true);
    store(state.playerSlotActive[i], false);
    store(state.activeTab[i], micTab);
    store(state.lastTouchedType[i], lastTouchedMegaPad);
    clearInputEffects(int(i));
    for (int slot = 0; slot < QueltoAudioState::numInputSlots; ++slot)
    {
        store(state.inputLevels[i][(size_t)slot], 0.0f);
        store(state.inputBassLevels[i][(size_t)slot], 0.0f);
    }
    engine.reclaimPlayerSlot(int(i));
}

void PlayerStateController::setGain(int input, float gain, int player)
{
    // A bad input index is ignored, whereas a bad player number is clamped.
    if (input >= 0 && input < QueltoAudioState::numInputSlots)
        store(state.inputGains[(size_t)clampPlayer(player) - 1][(size_t)input], gain);
}

void PlayerStateController::setMonitor(bool on, int player)
{
    auto& monitor = state.monitorOn[(size_t)clampPlayer(player) - 1];
    if (monitor.load(std::memory_order_acquire) != on)
        store(monitor, on);
}

void PlayerStateController::setTab(int tab, int player)
{
    store(state.activeTab[(size_t)clampPlayer(player) - 1], tab);
}

void PlayerStateController::setInputMode(int mode)
{
    store(state.inputMode, mode);
}

void PlayerStateController::setPad(int pad, bool pressed, float x, float y, int player)
{
    if (pad < 0 || pad >= numPads)
        return;
    // Held to the end, so that checking the owner and claiming the pad are one step. Otherwise two
    // network threads could both read -1, meaning free, and both claim the pad.
    const std::lock_guard<std::mutex> hold(fxLock.mutex);
    auto& owner = state.fxOwner[(size_t)pad];
    const int holder = owner.load(std::memory_order_acquire);
    // Letting go of one's own pad always passes: an effect must never stick because someone else took the
    // hold meanwhile.
    const bool ownRelease = !pressed && holder == player;
    if (!ownRelease && !fxLock.tryTake(player, juce::Time::getMillisecondCounter()))
        return;
    // A press passes on a free pad or one's own, a release only on one's own. With player 2
    // holding the pad, both a press and a release from player 3 are dropped, while another press
    // from player 2 goes through.
    if (pressed ? (holder != -1 && holder != player) : holder != player)
        return;
    store(owner, pressed ? player : -1);

    // Taken after `fxLock.mutex`, as in `setPadXY`; taking the two in opposite orders could
    // deadlock.
    const std::lock_guard<std::mutex> pads(engine.getPadWriterLock());
    auto& fx = engine.getFxController();
    // Read before the press below, so that pressing a pad already held passes on its new position
    // without starting the effect again.
    const bool wasActive = fx.padManager.pads[(size_t)pad].active;
    if (!pressed)
    {
        // The last-touched fields stay as they are on a release; they record presses.
        fx.padManager.release(pad);
        publishPads();
        return;
    }
    fx.padManager.press(pad, x, y);
    if (!wasActive)
        startEffect(pad, x);
    store(state.lastTouchedType[(size_t)clampPlayer(player) - 1], lastTouchedMegaPad);
    store(state.playerLastTouchedPad[(size_t)clampPlayer(player) - 1], pad);
    store(state.lastTouchedPad, pad);
    state.setLastTouchedName(quelto::dsp::FXGridLayout::slotName[(size_t)pad]);
    publishPads();
}

void PlayerStateController::startEffect(int pad, float x)
{
    // A pad taken as a pitch pad triggers no mega effect and leaves `megaFxSuspended` as it was.
    if (engine.getFxController().pressPitchPad(pad))
        return; // the published pads carry the step; the audio thread applies it from its next block
    engine.getMegaFx().triggerSlot(pad, x);
    store(state.megaFxSuspended, false); // a capture's pause of the mega effects ends with a new press
}

void PlayerStateController::publishPads()
{
    engine.publishPads();
}

void PlayerStateController::setPadXY(int pad, float x, float y, int player)
{
    const std::lock_guard<std::mutex> hold(fxLock.mutex);
    if (!fxLock.tryTake(player, juce::Time::getMillisecondCounter()))
        return;
    // The range test comes first, so a bad pad number never indexes `fxOwner`. Only the player who
    // owns the pad may move it.
    if (pad < 0 || pad >= numPads || state.fxOwner[(size_t)pad].load(std::memory_order_acquire) != player)
        return;
    const std::lock_guard<std::mutex> writer(engine.getPadWriterLock());
    auto& pads = engine.getFxController().padManager;
    pads.move(pad, x, y);
    // With the counter at 7, the moved pad gets order 8. An inactive pad keeps its old order.
    if (pads.pads[(size_t)pad].active)
        pads.pads[(size_t)pad].order = ++pads.activationCounter; // a moved pad is the most recent
    publishPads();
}

void PlayerStateController::handleLayerSelect(uint8_t layerMask, int player)
{
    if (!fxLock.take(player, juce::Time::getMillisecondCounter()))
        return;
    // The selection is shared: whichever player sends it, the masks of all players are
    // overwritten.
    for (auto& mask : state.playerSelectedLayers)
        store(mask, layerMask);
    // This holds the whole mask, not a layer index: selecting layers 0 and 2 stores 5.
    store(state.lastTouchedLayerId, int(layerMask));
}

void PlayerStateController::setJamActive(bool on)
{
    store(state.jamActive, on);
}

void PlayerStateController::setLayerColor(int index, uint32_t argb)
{
    if (index >= 0 && index < QueltoAudioState::numLayers)
        store(state.layerColors[(size_t)index], argb);
}

uint32_t PlayerStateController::getThemeColor() const
{
    return state.themeColor.load(std::memory_order_acquire);
}

int PlayerStateController::getScaleIndex() const
{
    return state.scaleIndex.load(std::memory_order_acquire);
}

int PlayerStateController::getRootNote() const
{
    return state.rootNote.load(std::memory_order_acquire);
}

double PlayerStateController::getCurrentBpm() const
{
    return state.bpm.load(std::memory_order_acquire);
}

int PlayerStateController::getServerPort() const
{
    return state.serverPort.load(std::memory_order_acquire);
}
