/*
 * Folds the live values behind each delta topic into one 64-bit number, so that a change can be
 * noticed without building and comparing the payload. Each topic function starts a fresh
 * Fingerprint, feeds it values from the audio state, the getter slots or a mixer view, and returns
 * the result; nothing is kept between calls, so the caller has to remember the previous number. A
 * value added to a payload needs its place here too, or a change in it alone would go unnoticed.
 */
#include "state/TopicFingerprints.h"

#include "core/QueltoAudioState.h"
#include "server/ServerCallbacks.h"
#include "state/Fingerprint.h"
#include "state/StatePayloads.h"

namespace quelto::state::topic_prints
{
namespace
{
// Adds to the caller's fingerprint instead of starting one, so micFx and drumFx can fold several
// reverbs into a single number. The parameter sets all go in whatever `algorithm` says, so an edit
// to any of them counts.
void reverbValues(Fingerprint& f, const QueltoAudioState::ReverbState& reverb)
{
    f.flag(reverb.active).integer(reverb.algorithm);
    for (const auto& set : reverb.params)
        f.real(set.size.load()).real(set.mix.load()).real(set.damping.load()).real(set.width.load());
}
} // namespace

uint64_t meta(const QueltoAudioState& state)
{
    // Loaded once, so that the truncated value and the test for zero below describe the same
    // moment. Without that test a fade at 0.4 and one at rest would both truncate to 0 and look
    // alike.
    const float fade = state.fadeMultiplier.load();
    // Whole steps only while a fade moves, but its resting value of 0 is told apart from a fade under way.
    return Fingerprint()
        .flag(state.isVstMode)
        .flag(state.showFadeToast)
        .truncated(fade)
        .flag(fade == 0.0f)
        .integer(state.hostBufferSize)
        .get();
}

uint64_t transport(const ServerCallbacks& server, const QueltoAudioState& state)
{
    Fingerprint f;
    f.real(state.bpm.load())
        .flag(state.isPlaying)
        .flag(state.linkEnabled)
        .integer(state.linkPeers)
        .flag(state.metronomeEnabled)
        .flag(state.quantiseEnabled)
        .flag(state.isRecordFirstLoopMode)
        .integer(state.firstLoopLatencyMs)
        .integer(state.rootNote)
        .integer(state.scaleIndex)
        .integer(state.playbackMode);
    // Only the first length counts. With the getter not filled or the list empty nothing is added,
    // and the number then rests on the state values alone.
    if (server.getActiveLengths)
        if (const auto lengths = server.getActiveLengths(); !lengths.empty())
            f.real(lengths.front());
    return f.get();
}

uint64_t activeMode(const QueltoAudioState& state)
{
    Fingerprint f;
    f.integer(state.inputMode);
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
        f.integer(state.activeTab[i]).integer(state.lastTouchedType[i]);
    return f.text(state.getLastTouchedName()).integer(state.lastTouchedLayerId).get();
}

uint64_t drums(const QueltoAudioState& state)
{
    Fingerprint f;
    for (const auto& v : state.drumSlotAssignments)
        f.integer(v);
    f.flag(state.drumCanUndo).flag(state.drumCanRedo);
    // A stamp that moves while the assignments and undo flags stay as they are still gives a new
    // number, so the topic goes out again.
    for (const auto& v : state.drumFlashStamps)
        f.word(v);
    return f.get();
}

uint64_t multisampler(const QueltoAudioState& state)
{
    Fingerprint f;
    // One number covers all targets, so a change in one of them republishes the topic. Voice
    // counts and note stamps go in beside the settings, which means this number can move while no
    // setting is touched.
    for (size_t t = 0; t < QueltoAudioState::numMultiTargets; ++t)
    {
        f.flag(state.multiLoaded[t]).integer(state.multiPatchId[t]).integer(state.multiSampleCount[t]);
        f.real(state.multiFilterCutoffHz[t].load())
            .real(state.multiFilterResonance[t].load())
            .integer(state.multiFilterPoles[t])
            .real(state.multiFilterEnvDepth[t].load());
        f.real(state.multiAmpAttackMs[t].load()).real(state.multiAmpReleaseMs[t].load());
        f.real(state.multiFiltAttackMs[t].load())
            .real(state.multiFiltDecayMs[t].load())
            .real(state.multiFiltSustain[t].load());
        f.integer(state.multiActiveVoices[t]);
        for (const auto& stamp : state.multiNoteStamps[t])
            f.word(stamp);
        f.text(state.getMultiPatchName(static_cast<int>(t)));
    }
    return f.get();
}

uint64_t soundPack(const QueltoAudioState& state)
{
    return Fingerprint()
        .integer(std::clamp(state.soundPackStatus.load(), 0, 4))
        .truncated(state.soundPackProgress.load(), 100.0f)
        .text(state.getSoundPackError())
        .get();
}

uint64_t ducking(const QueltoAudioState& state)
{
    return Fingerprint()
        .flag(state.duckingEnabled)
        .real(state.duckBassAmountDb.load())
        .real(state.duckOtherAmountDb.load())
        .real(state.duckBassReleaseMs.load())
        .real(state.duckOtherReleaseMs.load())
        .real(state.duckThresholdDb.load())
        .real(state.duckAttackMs.load())
        .integer(state.duckBassShape)
        .integer(state.duckOtherShape)
        .get();
}

uint64_t arp(const QueltoAudioState& state)
{
    return Fingerprint()
        .flag(state.arpEnabled)
        .integer(state.arpMode)
        .integer(state.arpRate)
        .real(state.arpGate.load())
        .integer(state.arpDirection)
        .integer(state.arpEuclidSteps)
        .integer(state.arpEuclidPulses)
        .integer(state.arpEuclidRotation)
        .get();
}

uint64_t activeFx(const ServerCallbacks& server, const QueltoAudioState& state)
{
    return Fingerprint().flag(state.historyFxArmed).integer(activeFxSlot(server)).get();
}

// The mixer values come from the view that the caller has read, but the pulse times are loaded
// here, so a pulse that arrives after the view was taken still counts. The loop runs over the
// fixed number of layers and not over the view's lists, hence the lookups through its accessors.
uint64_t slots(const MixerView& mixer, const QueltoAudioState& state)
{
    Fingerprint f;
    for (int i = 0; i < QueltoAudioState::numLayers; ++i)
        f.real(mixer.volume(i))
            .flag(MixerView::flag(mixer.volumeTouched, i))
            .flag(MixerView::flag(mixer.locked, i))
            .flag(MixerView::flag(mixer.muted, i))
            .flag(MixerView::flag(mixer.solo, i))
            .flag(MixerView::flag(mixer.duck, i))
            .flag(MixerView::flag(mixer.reverse, i))
            .word(state.layerPulseMs[static_cast<size_t>(i)]);
    return f.get();
}

uint64_t performance(const ServerCallbacks& server)
{
    // One view is read up front, and the four values below come from it.
    const auto view = PerformanceView::read(server);
    return Fingerprint()
        .flag(view.highPass)
        .flag(view.lowPass)
        .flag(view.reverse)
        .integer(view.repeatDivision)
        .get();
}

uint64_t fxOwner(const QueltoAudioState& state)
{
    Fingerprint f;
    for (const auto& owner : state.fxOwner)
        f.integer(owner);
    return f.get();
}

// The expiry itself stays out; only its effect at `nowMs` goes in. A lock with expiry 5000 is
// active at 4900 and no longer at 5100, so the number changes although nobody wrote to the state.
// Extending a lock that is still active leaves the number as it was.
uint64_t fxLock(const QueltoAudioState& state, uint32_t nowMs)
{
    return Fingerprint().integer(state.fxLockOwner).flag(fxLockActive(state, nowMs)).get();
}

// All players share one number, so a single moved control republishes the effects of everyone.
// Inactive players are not skipped: their settings go in next to their active flag.
uint64_t micFx(const QueltoAudioState& state)
{
    Fingerprint f;
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
    {
        f.flag(state.playerSlotActive[i]);
        reverbValues(f, state.reverb[i]);
        const auto& pitch = state.pitchShift[i];
        f.real(pitch.pitch.load()).real(pitch.formant.load()).real(pitch.mix.load()).flag(pitch.active);
        const auto& a = state.autotune[i];
        f.flag(a.active).real(a.blend.load()).real(a.retuneSpeed.load()).real(a.noteTransition.load());
        f.real(a.humanize.load());
        const auto& c = state.choir[i];
        f.flag(c.active)
            .real(c.mix.load())
            .real(c.spread.load())
            .real(c.v1Interval.load())
            .real(c.v2Interval.load());
        const auto& ch = state.chorus[i];
        f.flag(ch.active)
            .real(ch.mix.load())
            .real(ch.rate.load())
            .real(ch.depth.load())
            .real(ch.feedback.load());
        const auto& d = state.delay[i];
        f.flag(d.active).real(d.x.load()).real(d.y.load()).real(d.sync.load()).real(d.pingPong.load());
        f.real(d.damping.load()).real(d.wow.load());
    }
    return f.get();
}

uint64_t drumFx(const QueltoAudioState& state)
{
    Fingerprint f;
    for (const auto& reverb : state.drumReverb)
        reverbValues(f, reverb);
    return f.get();
}

uint64_t playerInputs(const QueltoAudioState& state)
{
    Fingerprint f;
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
    {
        for (const auto& gain : state.inputGains[i])
            f.real(gain.load());
        f.flag(state.levelRiderEnabled[i])
            .real(state.levelRiderSpeed[i].load())
            .real(state.levelRiderTarget[i].load());
        f.flag(state.playerSoftClipperEnabled[i]).flag(state.monitorOn[i]);
    }
    return f.get();
}

// The getter is called without a test, unlike the one in transport(), so the caller must make sure
// that it is filled. The same holds for the two functions that follow.
uint64_t modKnobValues(const ServerCallbacks& server)
{
    Fingerprint f;
    for (float v : server.getModKnobValues())
        f.real(v);
    return f.get();
}

uint64_t allSlotModParams(const ServerCallbacks& server)
{
    Fingerprint f;
    for (const auto& slot : server.getAllSlotModParams())
        for (float v : slot)
            f.real(v);
    return f.get();
}

uint64_t modKnobLabels(const ServerCallbacks& server)
{
    Fingerprint f;
    // The label is UTF-8. Building a juce::String directly from the char pointer would not decode
    // characters beyond ASCII correctly, hence fromUTF8.
    for (const auto& label : server.getModKnobLabels())
        f.text(juce::String::fromUTF8(label.c_str()));
    return f.get();
}

uint64_t selectedLayers(const QueltoAudioState& state)
{
    Fingerprint f;
    for (const auto& mask : state.playerSelectedLayers)
        f.integer(mask);
    return f.get();
}

uint64_t layerColors(const QueltoAudioState& state)
{
    Fingerprint f;
    for (const auto& colour : state.layerColors)
        f.word(colour);
    return f.get();
}
} // namespace quelto::state::topic_prints
