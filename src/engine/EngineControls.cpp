// The engine's controls: what commands, the editor and the capture code call to change settings.
#include "engine/QueltoAudioEngine.h"

#include "core/scene/StudioScene.h"

#include <cmath>
#include <stdexcept>

namespace
{
// Counted in blocks, so its duration follows the block size: about 1.07 s with 512 samples at
// 48000 Hz.
constexpr int userTempoHoldBlocks = 100; // a plug-in ignores the host's tempo this long after the user's
constexpr uint32_t opaque = 0xFF000000u;

// Players are numbered from 1 in these calls, while the state arrays are indexed by `player - 1`.
bool isPlayer(int player) noexcept
{
    return player >= 1 && player <= QueltoAudioEngine::numPlayers;
}
} // namespace

void QueltoAudioEngine::setBpm(double bpm)
{
    if (!std::isfinite(bpm))
        return; // a tempo that is no number would reach the clients, the peers and every division
    state.bpm.store(bpm);
    // runEffectsBus takes the tempo of the loop and mega effects from this object, not from
    // state.bpm, so both must be set.
    effectTempo.set(bpm);
    state.linkTempoRequest.store(true);
    state.userTempoPending.store(true);
    state.hostTempoCooldownBlocks.store(userTempoHoldBlocks);
    osc.announceTempo(bpm);
}

void QueltoAudioEngine::requestHostTransport(bool play)
{
    osc.requestTransport(play);
}

bool QueltoAudioEngine::setSlotKnob(int slot, int knob, float value)
{
    if (slot < 0 || slot >= int(megaFx.slotParameters.size()))
        return false;
    // Serialises the writers, and is held through publishPads so that no other knob change comes
    // between the edit and its publication. It can block, so this is no call for the audio thread.
    const std::lock_guard<std::mutex> writer(padWriterLock);
    megaFx.slotParameters[size_t(slot)].setKnob(knob, value);
    publishPads();
    return true;
}

// In a host this only sends a request and leaves isPlaying alone, so a second toggle before that
// flag changes asks for the same thing again.
void QueltoAudioEngine::togglePlayPause()
{
    const bool play = !state.isPlaying.load();
    if (state.isVstMode.load())
        requestHostTransport(play);
    else
        state.isPlaying.store(play);
}

void QueltoAudioEngine::toggleLink(bool on)
{
    // A refused join carries on as a switch-off, so the stored wish and the peer count are reset
    // as well.
    if (on && state.isVstMode.load())
    {
        juce::Logger::writeToLog("[Tempo] Link is not joined in a plug-in host, which gives the tempo");
        on = false;
    }
    state.linkEnabled.store(on);
    applyLinkWish();
    if (!on)
        state.linkPeers.store(0);
}

void QueltoAudioEngine::setAutoLevelEnabled(bool on) noexcept
{
    state.autoLevelEnabled.store(on);
}

void QueltoAudioEngine::setLevelRiderEnabled(bool on, int player) noexcept
{
    if (isPlayer(player))
        state.levelRiderEnabled[size_t(player - 1)].store(on);
}

// Player 0 stands for the master bus; the others have their own clipper at the end of their chain.
// Other numbers are ignored.
void QueltoAudioEngine::setSoftClipperEnabled(bool on, int player) noexcept
{
    if (player == 0)
        state.softClipperEnabled.store(on);
    else if (isPlayer(player))
        state.playerSoftClipperEnabled[size_t(player - 1)].store(on);
}

void QueltoAudioEngine::setLevelRiderTarget(float dB, int player) noexcept
{
    if (isPlayer(player))
        state.levelRiderTarget[size_t(player - 1)].store(dB);
}

void QueltoAudioEngine::setLevelRiderSpeed(float speed, int player) noexcept
{
    if (isPlayer(player))
        state.levelRiderSpeed[size_t(player - 1)].store(speed); // the rider itself keeps it within 0..1
}

void QueltoAudioEngine::setQuantize(bool on) noexcept
{
    state.quantiseEnabled.store(on);
}

void QueltoAudioEngine::setMetronome(bool on) noexcept
{
    state.metronomeEnabled.store(on);
}

void QueltoAudioEngine::setMetronomeLevel(float level) noexcept
{
    state.metronomeLevel.store(level);
}

void QueltoAudioEngine::setPumpDepth(float depth) noexcept
{
    // processPiece hands the stored depth to the playback unchanged, so the range is kept here.
    state.pumpDepth.store(std::clamp(depth, 0.0f, 1.0f));
}

void QueltoAudioEngine::setKey(int key) noexcept
{
    state.rootNote.store(key);
}

void QueltoAudioEngine::setScale(int scale) noexcept
{
    state.scaleIndex.store(scale);
}

void QueltoAudioEngine::setEightChannelMode(bool on) noexcept
{
    state.eightChannelMode.store(on);
}

void QueltoAudioEngine::setAutoSelectNewLayers(bool on)
{
    state.autoSelectNewLayers.store(on);
    // Returning true saves the scene even if the value is the same. changeActiveScene ties this
    // setter to the message thread.
    quelto::StudioScene::changeActiveScene([on](quelto::StudioScene& scene) {
        scene.autoSelectNewLayers = on;
        return true;
    });
}

void QueltoAudioEngine::setThemeColor(const std::string& colour)
{
    constexpr size_t shortest = 7; // "#" and six digits
    if (colour.size() < shortest || colour.front() != '#')
        return;
    // "#00D4B2" becomes 0xFF00D4B2: the top byte is forced to opaque whatever the text holds. A
    // number too large for the type throws as well, so callers must expect exceptions.
    const unsigned long long value = std::stoull(colour.substr(1), nullptr, 16); // throws on no digits
    state.themeColor.store(uint32_t(value) | opaque);
}

// Changes two flags and no audio: the histories stay until resetAllRetroBuffers drops them.
void QueltoAudioEngine::stopTransportAndClear() noexcept
{
    state.isPlaying.store(false);
    state.isRecordFirstLoopMode.store(true);
}

// The transport follows the mode: switching it on starts playing and switching it off stops. The
// second argument is ignored.
void QueltoAudioEngine::setRecordFirstLoopMode(bool on, int) noexcept
{
    state.isRecordFirstLoopMode.store(on);
    state.isPlaying.store(on);
}

// Drops the audio and note histories together with the drum activity that describes them, so that
// neither outlives the other. renderInstruments sets the sounding flag again from the live voices.
void QueltoAudioEngine::resetAllRetroBuffers() noexcept
{
    for (auto& retro : playerRetro)
        retro.invalidate();
    drumKickRetro.invalidate();
    drumMainRetro.invalidate();
    retroMidi->invalidate();
    for (auto& sounding : state.drumsSounding)
        sounding.store(false);
    for (auto& stamp : state.drumSlotLastTriggerMs)
        stamp.store(0);
}
