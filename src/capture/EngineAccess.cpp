/*
 * Carries mixer state between the playback engine's atomics and plain values, and collects the
 * buffers a capture reads. liveMixer takes a snapshot that restoreMixer can write back later,
 * while mirrorMixerFrom fills the same controls from a riff. Each control is loaded or stored on
 * its own, so a mixer is not exchanged as one atomic unit.
 */
#include "capture/EngineAccess.h"

#include "engine/QueltoAudioEngine.h"

namespace quelto::engine_access
{
namespace
{
// The loops run to this count while the arrays of LiveMixer have captureSlots entries, so it must
// not exceed eight.
constexpr int mixerSlots = RiffPlaybackEngine::numMixerLayers;
}

double sampleRateOf(const QueltoAudioEngine& engine) noexcept
{
    return engine.getSampleRate();
}

// The result points into the engine and owns nothing, so it must not outlive the engine.
CaptureSources sourcesOf(QueltoAudioEngine& engine) noexcept
{
    CaptureSources sources;
    sources.sampleRate = engine.getSampleRate();
    // The engine counts players from 0 here, whereas CaptureSources::player counts from 1: player
    // 1 is entry 0.
    for (int p = 0; p < CaptureSources::numPlayers; ++p)
        sources.players[(size_t)p] = &engine.getPlayerRetro(p);
    sources.kickBus = &engine.getDrumKickRetro();
    sources.mainBus = &engine.getDrumMainRetro();
    sources.drumHits = &engine.getRetroMidi();
    return sources;
}

RiffPlaybackEngine& playbackOf(QueltoAudioEngine& engine) noexcept
{
    return engine.getPlayback();
}

// The acquire loads pair with release stores such as those below. A control changed during the
// loop may appear with its new value beside older ones.
LiveMixer liveMixer(const RiffPlaybackEngine& playback) noexcept
{
    LiveMixer mixer;
    for (size_t i = 0; i < (size_t)mixerSlots; ++i)
    {
        mixer.faders.muted[i] = playback.mixerMuted[i].load(std::memory_order_acquire);
        mixer.faders.volumes[i] = playback.mixerVolumes[i].load(std::memory_order_acquire);
        mixer.faders.volumeTouched[i] = playback.mixerVolumeTouched[i].load(std::memory_order_acquire);
        mixer.faders.locked[i] = playback.mixerLocked[i].load(std::memory_order_acquire);
        mixer.pump[i] = playback.mixerPump[i].load(std::memory_order_acquire);
        mixer.reversed[i] = playback.mixerReversed[i].load(std::memory_order_acquire);
    }
    return mixer;
}

// Touched and locked are stored directly into their atomics, and the other controls go through the
// engine's setters. Solo is not in the snapshot, so it keeps its current state.
void restoreMixer(RiffPlaybackEngine& playback, const LiveMixer& mixer) noexcept
{
    for (int i = 0; i < mixerSlots; ++i)
    {
        const auto s = (size_t)i;
        playback.setMixerLayerMute(i, mixer.faders.muted[s]);
        playback.setMixerLayerVolume(i, mixer.faders.volumes[s]);
        playback.mixerVolumeTouched[s].store(mixer.faders.volumeTouched[s], std::memory_order_release);
        playback.mixerLocked[s].store(mixer.faders.locked[s], std::memory_order_release);
        playback.setMixerLayerPump(i, mixer.pump[s]);
        playback.setMixerLayerReverse(i, mixer.reversed[s]);
    }
}

void setSlotNeutral(RiffPlaybackEngine& playback, int slot) noexcept
{
    // An index out of range is ignored, so the -1 of a failed addBusLayer may be passed.
    if (slot < 0 || slot >= mixerSlots)
        return;
    playback.setMixerLayerVolume(slot, 1.0f);
    playback.setMixerLayerMute(slot, false);
    playback.mixerVolumeTouched[(size_t)slot].store(false, std::memory_order_release);
    playback.mixerLocked[(size_t)slot].store(false, std::memory_order_release);
    playback.setMixerLayerSolo(slot, false);
    // The reverse flag is not written here and stays as it was.
    playback.setMixerLayerPump(slot, false);
}

void mirrorMixerFrom(RiffPlaybackEngine& playback, const Riff& riff) noexcept
{
    // Writes all mixer slots, even those the riff does not fill, so that no setting of the
    // previous riff lingers there.
    for (int i = 0; i < mixerSlots; ++i)
    {
        playback.setMixerLayerMute(i, riff.mutedOf(i));
        playback.setMixerLayerPump(i, riff.duckedOf(i));
        playback.setMixerLayerReverse(i, riff.reversedOf(i));
        playback.mixerVolumeTouched[(size_t)i].store(riff.volumeTouchedOf(i), std::memory_order_release);
        playback.setMixerLayerVolume(i, riff.faderLevelOf(i));
        playback.mixerLocked[(size_t)i].store(riff.lockedOf(i), std::memory_order_release);
    }
}
} // namespace quelto::engine_access
