// The effect commands: the mega pads, the players' input effects, their drum reverbs, the legacy reverb
// commands and the reverb pad's algorithm.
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
// Player numbers are limited from below only: 0 and -3 become 1, while 9 stays 9.
int playerOf(int player) noexcept
{
    return player < 1 ? 1 : player;
}

// Values from clients that are not finite change nothing.
bool usableFloat(float value) noexcept
{
    return usable(double(value));
}
} // namespace

void WebSocketController::registerFXCallbacks()
{
    auto& s = server;
    auto& fx = parts.engine.getFxController();
    auto& state = parts.state;

    // A full state goes out when the press changes the pad, not for each movement. A finger
    // sliding on a held pad has before and pressed both true, so nothing is posted; the first
    // touch has false and true, and is announced.
    s.onFxPad = [this, &fx](int pad, bool pressed, float x, float y, int player) {
        auto* session = parts.sessionController();
        if (session == nullptr)
            return;
        bool before = false;
        // The range test protects the array index. A pad outside the range leaves before false and
        // is still handed to setPad.
        if (pad >= 0 && pad < quelto::dsp::numMegaSlots)
        {
            // Other players' pads and the editor's change the records at the same time, under this lock.
            const std::lock_guard<std::mutex> writer(parts.engine.getPadWriterLock());
            before = fx.padManager.pads[size_t(pad)].active;
        }
        // This must follow the read above: once setPad has run, the earlier active flag could no
        // longer be compared.
        session->setPad(pad, pressed, x, y, playerOf(player));
        if (before != pressed)
            post([this] { server.forceBroadcast(); });
    };
    // The legacy commands carry no player, so they act on player 1's reverb.
    s.onSetReverbSize = [&fx](float value) {
        if (usableFloat(value))
            fx.setParameter("reverb", "size", value, 1);
    };
    s.onSetReverbMix = [&fx](float value) {
        if (usableFloat(value))
            fx.setParameter("reverb", "mix", value, 1);
    };
    // One unusable coordinate drops the whole command, including its active flag.
    s.onSetInputFxState = [&fx](const std::string& effect, bool active, float x, float y, int player) {
        if (usableFloat(x) && usableFloat(y))
            fx.setInputFxState(effect, active, x, y, playerOf(player));
    };
    s.onSetInputFxParam = [this, &fx, &state](const std::string& effect, const std::string& param,
                                              float value, int player) {
        // The reverb algorithm stays as it is during playback; the other parameters can change at
        // any time.
        if (!usableFloat(value) || (effect == "reverb" && param == "algorithm" && state.isPlaying.load()))
            return;
        const int number = playerOf(player);
        fx.setParameter(effect, param, value, number);
        // An algorithm change is saved at once. Other parameters take effect without being saved
        // here, and are kept when onSaveInputFxParams arrives.
        if (param == "algorithm")
            post([this, &fx, number] {
                // The order matters: the jam players are synchronised from the saved values, and
                // clients are told last.
                fx.saveInputFxParams(number);
                if (auto* manager = parts.sessionManager())
                    manager->syncJamPlayers(); // the jam keeps what the scene now holds
                server.broadcastState();
            });
    };
    s.onSaveInputFxParams = [this, &fx](int player) {
        post([this, &fx, player] {
            fx.saveInputFxParams(player); // the model holds the number to 1..6
            if (auto* manager = parts.sessionManager())
                manager->syncJamPlayers();
        });
    };
    s.onSetDrumFxState = [&fx](bool active, int player) { fx.setDrumFxState(playerOf(player), active); };
    s.onSetDrumFxParam = [&fx](const std::string& param, float value, int player) {
        if (usableFloat(value))
            fx.setDrumFxParam(playerOf(player), param, value);
    };
    // The player must first obtain the effect lock, which is asked for before the playback and
    // effect name tests. A refusal ends the command without a message.
    s.onSetFxAlgorithm = [this, &fx, &state](const std::string& effect, int algorithm, int player) {
        auto* session = parts.sessionController();
        if (session == nullptr)
            return;
        if (!session->getFxLock().take(playerOf(player), juce::Time::getMillisecondCounter()))
            return;
        if (state.isPlaying.load() || effect != "reverb")
            return;
        state.masterReverbAlgorithm = algorithm;
        // The algorithm is already in the state at this point; saving it is posted, and the
        // broadcast below doesn't wait for that.
        post([&fx] { fx.saveInputFxParams(1); });
        server.forceBroadcast();
    };
}
