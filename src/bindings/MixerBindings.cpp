/*
 * Turns clients' mixing commands into changes to playback, the loop effect, the kick ducker and
 * the session. Numbers are checked here where a bad one would index an array or store an unusable
 * value. Settings of playback and effects are then written directly, and session commands look up
 * their controller or manager on each call and do nothing to the session without one. Ducker
 * settings live in the ducker and are mirrored to the state before a broadcast. The two mix
 * commands are posted, while the others act at once.
 */
#include "bindings/Values.h"
#include "bindings/WebSocketController.h"

#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "engine/QueltoAudioEngine.h"
#include "server/WebSocketServer.h"
#include "session/SessionManager.h"

using namespace quelto::bindings;

namespace
{
constexpr int lastLayer = 7;
constexpr int lastRepeatDivision = 3;

// Guards the touched flags, which are indexed by layer. The mixer setters are called with the
// client's number whether or not it passes.
bool isLayer(int layer) noexcept
{
    return layer >= 0 && layer <= lastLayer;
}

// "DUCK_SET" parameter numbers, as the command parser names them.
using DuckSetter = void (*)(KickDucker&, float);
// The position is the parameter number, from 0 for enabled to 8 for the threshold, so a new setter
// belongs at the end. Switches and shapes are on above 0.5. The other values are stored without a
// clamp.
constexpr DuckSetter duckSetters[] = {
    [](KickDucker& d, float v) { d.enabled.store(v > 0.5f); },
    [](KickDucker& d, float v) { d.bassAmountDb.store(v); },
    [](KickDucker& d, float v) { d.otherAmountDb.store(v); },
    [](KickDucker& d, float v) { d.bassReleaseMs.store(v); },
    [](KickDucker& d, float v) { d.attackMs.store(v); },
    [](KickDucker& d, float v) { d.otherReleaseMs.store(v); },
    [](KickDucker& d, float v) { d.bassShape.store(v > 0.5f ? 1 : 0); },
    [](KickDucker& d, float v) { d.otherShape.store(v > 0.5f ? 1 : 0); },
    [](KickDucker& d, float v) { d.thresholdDb.store(v); },
};

// The most section strips a client may ask for; each length is in the scene and every full state.
constexpr size_t maxSectionLengths = 16;

// Section lengths in bars; one that is not a finite positive number would place a strip nowhere.
std::vector<float> usableLengths(const std::vector<float>& lengths)
{
    std::vector<float> kept;
    for (float bars : lengths)
        if (usable(bars) && bars > 0.0f && kept.size() < maxSectionLengths)
            kept.push_back(bars);
    return kept;
}
} // namespace

// Copies the ducker's settings to the state, in that direction only. The values are read one by
// one, so a change made meanwhile may appear in part until the next call. A setting added to the
// ducker needs a line here to reach the state.
void WebSocketController::syncDuckMirror()
{
    const auto& ducker = parts.engine.getPlayback().kickDucker;
    auto& state = parts.state;
    state.duckingEnabled.store(ducker.enabled.load());
    state.duckBassAmountDb.store(ducker.bassAmountDb.load());
    state.duckOtherAmountDb.store(ducker.otherAmountDb.load());
    state.duckBassReleaseMs.store(ducker.bassReleaseMs.load());
    state.duckOtherReleaseMs.store(ducker.otherReleaseMs.load());
    state.duckBassShape.store(ducker.bassShape.load());
    state.duckOtherShape.store(ducker.otherShape.load());
    state.duckThresholdDb.store(ducker.thresholdDb.load());
    state.duckAttackMs.store(ducker.attackMs.load());
}

void WebSocketController::registerMixerCallbacks()
{
    auto& s = server;
    auto& playback = parts.engine.getPlayback();
    // Looks the controller up again at each use instead of keeping a pointer, since there may be
    // none when a command arrives.
    const auto sessionController = [this] { return parts.sessionController(); };
    const auto announce = [this] { server.broadcastState(); };
    const auto forced = [this] { server.forceBroadcast(); };

    // --- The riff mixer
    s.onSetVolume = [&playback, announce](int layer, float volume) {
        if (!usable(volume))
            return;
        // Marks the layer's volume as set by hand, before the volume itself changes.
        if (isLayer(layer))
            playback.mixerVolumeTouched[(size_t)layer].store(true);
        playback.setMixerLayerVolume(layer, volume);
        announce();
    };
    s.onMuteChannel = [&playback, announce](int layer, bool muted) {
        // Muting withdraws the mark that a volume change leaves; unmuting doesn't bring it back.
        if (muted && isLayer(layer))
            playback.mixerVolumeTouched[(size_t)layer].store(false);
        playback.setMixerLayerMute(layer, muted);
        announce();
    };
    s.onSoloChannel = [&playback, announce](int layer, bool on) {
        playback.setMixerLayerSolo(layer, on);
        announce();
    };
    s.onDuckChannel = [&playback, announce](int layer, bool on) {
        playback.setMixerLayerPump(layer, on);
        announce();
    };
    s.onChannelReverse = [&playback, announce](int layer, bool on) {
        playback.setMixerLayerReverse(layer, on);
        announce();
    };

    // --- The loop performance effect
    auto& loopFx = parts.engine.getLoopFx();
    s.onPerfHighPass = [&loopFx, announce](bool on) {
        loopFx.highPass.store(on);
        announce();
    };
    s.onPerfLowPass = [&loopFx, announce](bool on) {
        loopFx.lowPass.store(on);
        announce();
    };
    s.onPerfReverse = [&loopFx, announce](bool on) {
        loopFx.reverse.store(on);
        announce();
    };
    s.onPerfRepeat = [&loopFx, announce](int division) {
        // Held to 0 to 3: -1 becomes 0 and 9 becomes 3.
        loopFx.repeatDivision.store(clampTo(division, 0, lastRepeatDivision));
        announce();
    };

    // --- The kick ducker
    s.onDuckSet = [this, &playback, forced](int param, float value) {
        if (!usable(value))
            return;
        // An unknown number sets nothing, but the mirror and the broadcast below still follow.
        if (param >= 0 && param < (int)std::size(duckSetters))
            duckSetters[param](playback.kickDucker, value);
        syncDuckMirror();
        forced();
    };

    // --- Inputs, sections and loop lengths
    s.onSetGain = [sessionController](int input, float gain, int player) {
        if (auto* controller = sessionController(); controller != nullptr && usable(gain))
            controller->setGain(input, gain, player);
    };
    s.onSetMonitor = [sessionController](bool on, int player) {
        if (auto* controller = sessionController())
            controller->setMonitor(on, player);
    };
    // The list is filtered first and may arrive empty at the manager.
    s.onSetLengths = [this](std::vector<float> lengths) {
        if (auto* manager = parts.sessionManager())
            manager->setActiveLengths(usableLengths(lengths));
    };
    s.onSetLoopLength = [sessionController](int layer, float bars) {
        // Zero and negative lengths are refused, since a loop needs a positive number of bars.
        if (auto* controller = sessionController(); controller != nullptr && usable(bars) && bars > 0.0f)
            controller->setLoopLength(layer, bars);
    };

    // --- Knobs, layer selection and mixes
    // The knob turns the slot of the pad that the sending player touched last; no editor is needed.
    s.onModKnob = [this, sessionController](int knob, float value, int player) {
        auto* controller = sessionController();
        // The player number is refused outside its range, not corrected, because it indexes the
        // arrays below as player - 1.
        if (controller == nullptr || !usable(value) || player < firstPlayer || player > lastPlayer)
            return;
        // The effect lock is asked for before the pad is looked at, so a player who can't have it
        // changes nothing.
        if (!controller->getFxLock().take(player, juce::Time::getMillisecondCounter()))
            return;
        constexpr int touchedMegaPad = 2;
        const int slot = parts.state.playerLastTouchedPad[size_t(player - 1)].load();
        // The slot number means a mega slot only if the last pad touched was of that type; for
        // another type the knob does nothing.
        if (parts.state.lastTouchedType[size_t(player - 1)].load() != touchedMegaPad)
            return;
        // Clients are told only when the engine reports that it accepted the knob.
        if (parts.engine.setSlotKnob(slot, knob, value))
            server.forceBroadcast();
    };
    s.onLayerSelect = [sessionController](uint8_t mask, int player) {
        if (auto* controller = sessionController())
            controller->handleLayerSelect(mask, player);
    };
    s.onCommitMix = [this, sessionController, forced] {
        // The controller is looked up when the posted action runs, not when the command arrives.
        // The broadcast follows the commit so that it shows the result, and is left out without a
        // controller.
        post([sessionController, forced] {
            if (auto* controller = sessionController())
            {
                controller->commitCurrentMix();
                forced();
            }
        });
    };
    s.onConsolidateMix = [this, sessionController, forced](uint8_t mask, int player) {
        // The mask and player are copied, so the action uses the selection sent with the command
        // even if it changes before the action runs.
        post([sessionController, forced, mask, player] {
            if (auto* controller = sessionController())
            {
                controller->consolidateSelectedMix(mask, player);
                forced();
            }
        });
    };
    // The state is broadcast even if there is no controller to toggle the lock.
    s.onToggleLayerLock = [sessionController, announce](int layer, int player) {
        if (auto* controller = sessionController())
            controller->toggleLayerLock(layer, player);
        announce();
    };
}
