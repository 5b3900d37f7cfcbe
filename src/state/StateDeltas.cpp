#include "state/StateDeltas.h"

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "core/scene/StudioScene.h"
#include "server/ServerCallbacks.h"
#include "state/Fingerprint.h"
#include "state/FullState.h"
#include "state/Json.h"
#include "state/PlayerSerializers.h"
#include "state/StatePayloads.h"

#include <optional>

namespace quelto::state
{
namespace
{
using json::Object;

// One delta pass: the inputs, the memory, and what the pass emits. The mixer getters are read once.
struct Pass
{
    const ServerCallbacks& server;
    const QueltoAudioState& state;
    const DeltaMemory& memory;
    uint32_t nowMs;
    std::vector<std::string> out;
    std::optional<MixerView> mixerView;

    const MixerView& mixer()
    {
        if (!mixerView)
            mixerView = MixerView::read(server);
        return *mixerView;
    }

    void emit(const std::string& topic, const juce::var& payload)
    {
        memory.topicJsonCache[topic] = json::write(payload);
        out.push_back(
            json::message("STATE_DELTA", Object().add("topic", juce::String(topic)).add("data", payload)));
    }

    // Stores a new fingerprint and reports whether it differs from the one last emitted.
    bool changed(const std::string& topic, uint64_t fingerprint)
    {
        auto& stored = memory.fingerprints[topic];
        if (stored == fingerprint)
            return false;
        stored = fingerprint;
        return true;
    }
};

// --- Fingerprints: exactly the values that each payload shows, so that no change stays unpublished.

void reverbValues(Fingerprint& f, const QueltoAudioState::ReverbState& reverb)
{
    f.flag(reverb.active).integer(reverb.algorithm);
    for (const auto& set : reverb.params)
        f.real(set.size.load()).real(set.mix.load()).real(set.damping.load()).real(set.width.load());
}

uint64_t metaPrint(Pass& p)
{
    const float fade = p.state.fadeMultiplier.load();
    // Whole steps only while a fade moves, but its resting value of 0 is told apart from a fade under way.
    return Fingerprint()
        .flag(p.state.isVstMode)
        .flag(p.state.showFadeToast)
        .truncated(fade)
        .flag(fade == 0.0f)
        .integer(p.state.hostBufferSize)
        .get();
}

uint64_t transportPrint(Pass& p)
{
    const auto& s = p.state;
    Fingerprint f;
    f.real(s.bpm.load())
        .flag(s.isPlaying)
        .flag(s.linkEnabled)
        .integer(s.linkPeers)
        .flag(s.metronomeEnabled)
        .flag(s.quantiseEnabled)
        .flag(s.isRecordFirstLoopMode)
        .integer(s.firstLoopLatencyMs)
        .integer(s.rootNote)
        .integer(s.scaleIndex)
        .integer(s.playbackMode);
    if (p.server.getActiveLengths)
        if (const auto lengths = p.server.getActiveLengths(); !lengths.empty())
            f.real(lengths.front());
    return f.get();
}

uint64_t activeModePrint(Pass& p)
{
    Fingerprint f;
    f.integer(p.state.inputMode);
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
        f.integer(p.state.activeTab[i]).integer(p.state.lastTouchedType[i]);
    return f.text(p.state.getLastTouchedName()).integer(p.state.lastTouchedLayerId).get();
}

uint64_t drumsPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& v : p.state.drumSlotAssignments)
        f.integer(v);
    f.flag(p.state.drumCanUndo).flag(p.state.drumCanRedo);
    for (const auto& v : p.state.drumFlashStamps)
        f.word(v);
    return f.get();
}

uint64_t multisamplerPrint(Pass& p)
{
    const auto& s = p.state;
    Fingerprint f;
    for (size_t t = 0; t < QueltoAudioState::numMultiTargets; ++t)
    {
        f.flag(s.multiLoaded[t]).integer(s.multiPatchId[t]).integer(s.multiSampleCount[t]);
        f.real(s.multiFilterCutoffHz[t].load())
            .real(s.multiFilterResonance[t].load())
            .integer(s.multiFilterPoles[t])
            .real(s.multiFilterEnvDepth[t].load());
        f.real(s.multiAmpAttackMs[t].load()).real(s.multiAmpReleaseMs[t].load());
        f.real(s.multiFiltAttackMs[t].load())
            .real(s.multiFiltDecayMs[t].load())
            .real(s.multiFiltSustain[t].load());
        f.integer(s.multiActiveVoices[t]);
        for (const auto& stamp : s.multiNoteStamps[t])
            f.word(stamp);
        f.text(s.getMultiPatchName(static_cast<int>(t)));
    }
    return f.get();
}

uint64_t soundPackPrint(Pass& p)
{
    return Fingerprint()
        .integer(std::clamp(p.state.soundPackStatus.load(), 0, 4))
        .truncated(p.state.soundPackProgress.load(), 100.0f)
        .text(p.state.getSoundPackError())
        .get();
}

uint64_t duckingPrint(Pass& p)
{
    const auto& s = p.state;
    return Fingerprint()
        .flag(s.duckingEnabled)
        .real(s.duckBassAmountDb.load())
        .real(s.duckOtherAmountDb.load())
        .real(s.duckBassReleaseMs.load())
        .real(s.duckOtherReleaseMs.load())
        .real(s.duckThresholdDb.load())
        .real(s.duckAttackMs.load())
        .integer(s.duckBassShape)
        .integer(s.duckOtherShape)
        .get();
}

uint64_t arpPrint(Pass& p)
{
    const auto& s = p.state;
    return Fingerprint()
        .flag(s.arpEnabled)
        .integer(s.arpMode)
        .integer(s.arpRate)
        .real(s.arpGate.load())
        .integer(s.arpDirection)
        .integer(s.arpEuclidSteps)
        .integer(s.arpEuclidPulses)
        .integer(s.arpEuclidRotation)
        .get();
}

uint64_t activeFxPrint(Pass& p)
{
    return Fingerprint().flag(p.state.historyFxArmed).integer(activeFxSlot(p.server)).get();
}

uint64_t slotsPrint(Pass& p)
{
    const auto& mixer = p.mixer();
    Fingerprint f;
    for (int i = 0; i < QueltoAudioState::numLayers; ++i)
        f.real(mixer.volume(i))
            .flag(MixerView::flag(mixer.volumeTouched, i))
            .flag(MixerView::flag(mixer.locked, i))
            .flag(MixerView::flag(mixer.muted, i))
            .flag(MixerView::flag(mixer.solo, i))
            .flag(MixerView::flag(mixer.duck, i))
            .flag(MixerView::flag(mixer.reverse, i))
            .word(p.state.layerPulseMs[static_cast<size_t>(i)]);
    return f.get();
}

uint64_t performancePrint(Pass& p)
{
    const auto view = PerformanceView::read(p.server);
    return Fingerprint()
        .flag(view.highPass)
        .flag(view.lowPass)
        .flag(view.reverse)
        .integer(view.repeatDivision)
        .get();
}

uint64_t fxOwnerPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& owner : p.state.fxOwner)
        f.integer(owner);
    return f.get();
}

uint64_t fxLockPrint(Pass& p)
{
    return Fingerprint().integer(p.state.fxLockOwner).flag(fxLockActive(p.state, p.nowMs)).get();
}

uint64_t micFxPrint(Pass& p)
{
    const auto& s = p.state;
    Fingerprint f;
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
    {
        f.flag(s.playerSlotActive[i]);
        reverbValues(f, s.reverb[i]);
        const auto& pitch = s.pitchShift[i];
        f.real(pitch.pitch.load()).real(pitch.formant.load()).real(pitch.mix.load()).flag(pitch.active);
        const auto& a = s.autotune[i];
        f.flag(a.active).real(a.blend.load()).real(a.retuneSpeed.load()).real(a.noteTransition.load());
        f.real(a.humanize.load());
        const auto& c = s.choir[i];
        f.flag(c.active)
            .real(c.mix.load())
            .real(c.spread.load())
            .real(c.v1Interval.load())
            .real(c.v2Interval.load());
        const auto& ch = s.chorus[i];
        f.flag(ch.active)
            .real(ch.mix.load())
            .real(ch.rate.load())
            .real(ch.depth.load())
            .real(ch.feedback.load());
        const auto& d = s.delay[i];
        f.flag(d.active).real(d.x.load()).real(d.y.load()).real(d.sync.load()).real(d.pingPong.load());
        f.real(d.damping.load()).real(d.wow.load());
    }
    return f.get();
}

uint64_t drumFxPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& reverb : p.state.drumReverb)
        reverbValues(f, reverb);
    return f.get();
}

uint64_t playerInputsPrint(Pass& p)
{
    const auto& s = p.state;
    Fingerprint f;
    for (size_t i = 0; i < QueltoAudioState::numPlayers; ++i)
    {
        for (const auto& gain : s.inputGains[i])
            f.real(gain.load());
        f.flag(s.levelRiderEnabled[i]).real(s.levelRiderSpeed[i].load()).real(s.levelRiderTarget[i].load());
        f.flag(s.playerSoftClipperEnabled[i]).flag(s.monitorOn[i]);
    }
    return f.get();
}

uint64_t modKnobValuesPrint(Pass& p)
{
    Fingerprint f;
    for (float v : p.server.getModKnobValues())
        f.real(v);
    return f.get();
}

uint64_t allSlotModParamsPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& slot : p.server.getAllSlotModParams())
        for (float v : slot)
            f.real(v);
    return f.get();
}

std::vector<std::string> modKnobLabels(Pass& p)
{
    return p.server.getModKnobLabels();
}

uint64_t modKnobLabelsPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& label : modKnobLabels(p))
        f.text(juce::String::fromUTF8(label.c_str()));
    return f.get();
}

uint64_t selectedLayersPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& mask : p.state.playerSelectedLayers)
        f.integer(mask);
    return f.get();
}

uint64_t layerColorsPrint(Pass& p)
{
    Fingerprint f;
    for (const auto& colour : p.state.layerColors)
        f.word(colour);
    return f.get();
}

juce::String activeSceneId(const ServerCallbacks& server)
{
    return server.getActiveSceneId ? server.getActiveSceneId() : quelto::StudioScene::getActiveSceneId();
}

juce::var modKnobLabelsPayload(Pass& p)
{
    juce::StringArray labels;
    for (const auto& label : modKnobLabels(p))
        labels.add(juce::String::fromUTF8(label.c_str()));
    return labels;
}

// --- The topic table

enum class Kind
{
    fingerprinted,
    textCompared, // the payload's JSON text is the change test
    riffHistory,  // "riffHistory" then "riffHistoryTotal", by the history's revision
    selection,    // "selectedRiffId" then "contentMask"
};

struct Topic
{
    const char* name;
    Kind kind;
    bool (*available)(const ServerCallbacks&);
    uint64_t (*fingerprint)(Pass&);
    juce::var (*payload)(Pass&);
};

bool always(const ServerCallbacks&)
{
    return true;
}

const Topic topics[] = {
    {"meta", Kind::fingerprinted, always, metaPrint, [](Pass& p) { return buildMeta(p.state, true); }},
    {"transport", Kind::fingerprinted, always, transportPrint,
     [](Pass& p) { return buildTransport(p.server, p.state); }},
    {"activeMode", Kind::fingerprinted, always, activeModePrint,
     [](Pass& p) { return buildActiveMode(p.state); }},
    {"settings", Kind::fingerprinted, always, [](Pass& p) { return settingsFingerprint(p.server, p.state); },
     [](Pass& p) { return serializeSettings(p.server, p.state); }},
    {"drums", Kind::fingerprinted, always, drumsPrint, [](Pass& p) { return buildDrums(p.state, false); }},
    {"multisampler", Kind::fingerprinted, always, multisamplerPrint,
     [](Pass& p) { return buildMultisamplerTopic(p.state); }},
    {"soundPack", Kind::fingerprinted, always, soundPackPrint,
     [](Pass& p) { return buildSoundPack(p.state); }},
    {"ducking", Kind::fingerprinted, always, duckingPrint,
     [](Pass& p) { return Object().add("params", buildDuckParams(p.state)).get(); }},
    {"arp", Kind::fingerprinted, always, arpPrint, [](Pass& p) { return buildArp(p.state); }},
    {"activeFX", Kind::fingerprinted, always, activeFxPrint,
     [](Pass& p) { return buildActiveFx(p.server, p.state); }},
    {"slots", Kind::fingerprinted, always, slotsPrint,
     [](Pass& p) { return buildSlots(p.mixer(), p.state); }},
    {"performance", Kind::fingerprinted, always, performancePrint,
     [](Pass& p) { return buildPerformance(PerformanceView::read(p.server)); }},
    {"fxOwner", Kind::fingerprinted, always, fxOwnerPrint, [](Pass& p) { return buildFxOwner(p.state); }},
    {"fxLock", Kind::fingerprinted, always, fxLockPrint,
     [](Pass& p) { return buildFxLock(p.state, p.nowMs); }},
    {"allPlayerMicFx", Kind::fingerprinted, always, micFxPrint,
     [](Pass& p) { return buildAllPlayerMicFx(p.state); }},
    {"allDrumFx", Kind::fingerprinted, always, drumFxPrint, [](Pass& p) { return buildAllDrumFx(p.state); }},
    {"allPlayerInputs", Kind::fingerprinted, always, playerInputsPrint,
     [](Pass& p) { return buildAllPlayerInputs(p.state); }},
    {"riffHistory", Kind::riffHistory, [](const ServerCallbacks& s) { return s.getRiffs && s.withRiffs; },
     nullptr, nullptr},
    {"modKnobValues", Kind::fingerprinted, [](const ServerCallbacks& s) { return bool(s.getModKnobValues); },
     modKnobValuesPrint, [](Pass& p) { return json::reals(p.server.getModKnobValues()); }},
    {"allSlotModParams", Kind::fingerprinted,
     [](const ServerCallbacks& s) { return bool(s.getAllSlotModParams); }, allSlotModParamsPrint,
     [](Pass& p) { return json::nested(p.server.getAllSlotModParams()); }},
    {"playerSelectedLayers", Kind::fingerprinted, always, selectedLayersPrint,
     [](Pass& p) { return buildPlayerSelectedLayers(p.state); }},
    {"selectedRiffId", Kind::selection, always, nullptr, nullptr},
    {"layerColors", Kind::fingerprinted, always, layerColorsPrint,
     [](Pass& p) { return buildLayerColors(p.state); }},
    {"reverbAlgorithm", Kind::fingerprinted, always,
     [](Pass& p) { return Fingerprint().integer(p.state.masterReverbAlgorithm).get(); },
     [](Pass& p) { return juce::var(p.state.masterReverbAlgorithm.load()); }},
    {"pitchOffset", Kind::fingerprinted, always,
     [](Pass& p) { return Fingerprint().real(p.state.pitchOffset.load()).get(); },
     [](Pass& p) { return juce::var(static_cast<double>(p.state.pitchOffset.load())); }},
    {"players", Kind::textCompared, [](const ServerCallbacks& s) { return bool(s.getPlayers); }, nullptr,
     [](Pass& p) { return juce::var(p.server.getPlayers()); }},
    {"selectedJamId", Kind::fingerprinted, [](const ServerCallbacks& s) { return bool(s.getJamName); },
     [](Pass& p) { return Fingerprint().text(p.server.getJamName()).get(); },
     [](Pass& p) { return juce::var(p.server.getJamName()); }},
    {"jams", Kind::textCompared, [](const ServerCallbacks& s) { return bool(s.getJamList); }, nullptr,
     [](Pass& p) { return juce::var(p.server.getJamList()); }},
    // Lists that would otherwise change on a client only with its next full state.
    {"studioScenes", Kind::textCompared, [](const ServerCallbacks& s) { return bool(s.getStudioScenes); },
     nullptr, [](Pass& p) { return juce::var(p.server.getStudioScenes()); }},
    {"activeSceneId", Kind::fingerprinted, always,
     [](Pass& p) { return Fingerprint().text(activeSceneId(p.server)).get(); },
     [](Pass& p) { return juce::var(activeSceneId(p.server)); }},
    {"trashJams", Kind::textCompared, [](const ServerCallbacks& s) { return bool(s.getTrashJamList); },
     nullptr, [](Pass& p) { return juce::var(p.server.getTrashJamList()); }},
    {"modKnobLabels", Kind::fingerprinted,
     [](const ServerCallbacks& s) { return s.getModKnobLabels && s.getModKnobValues; }, modKnobLabelsPrint,
     modKnobLabelsPayload},
};

void runFingerprinted(Pass& p, const Topic& topic)
{
    if (p.changed(topic.name, topic.fingerprint(p)))
        p.emit(topic.name, topic.payload(p));
}

void runTextCompared(Pass& p, const Topic& topic)
{
    const auto payload = topic.payload(p);
    const auto text = json::write(payload);
    auto& cached = p.memory.topicJsonCache[topic.name];
    if (cached == text)
        return;
    p.emit(topic.name, payload);
}

void runRiffHistory(Pass& p)
{
    const int revision = riffHistoryRevision(p.server);
    if (revision == p.memory.lastHistoryRevision.load(std::memory_order_acquire))
        return;
    // The summaries are copied out under the history's lock; writing their text happens after it, so the
    // message and disk threads never wait on a text being written.
    juce::var summaries;
    int total = 0;
    p.server.withRiffs([&](const std::vector<Riff>& riffs) {
        summaries = buildRiffHistory(riffs, true);
        total = static_cast<int>(riffs.size());
    });
    if (summaries.isVoid())
        return; // the visitor never ran: nothing was read, and the next pass tries again
    p.memory.lastHistoryRevision.store(revision, std::memory_order_release);
    p.emit("riffHistory", summaries);
    p.emit("riffHistoryTotal", total);
}

void runSelection(Pass& p)
{
    const auto selection = Selection::read(p.server);
    const auto idText = quelto::riffIdToText(selection.id);
    const uint64_t print =
        Fingerprint().text(idText).get() * 31u + static_cast<uint64_t>(selection.contentMask);
    if (p.changed("selectedRiffId", print) && !selection.id.isNull())
        p.emit("selectedRiffId", idText);
    if (p.changed("contentMask", print * 7u))
        p.emit("contentMask", selection.contentMask);
}
} // namespace

std::vector<std::string> buildStateDeltaMessages(const ServerCallbacks& server, const QueltoAudioState& state,
                                                 const DeltaMemory& memory, uint32_t nowMs)
{
    Pass pass{server, state, memory, nowMs, {}, std::nullopt};
    for (const auto& topic : topics)
    {
        if (!topic.available(server))
            continue;
        switch (topic.kind)
        {
        case Kind::fingerprinted:
            runFingerprinted(pass, topic);
            break;
        case Kind::textCompared:
            runTextCompared(pass, topic);
            break;
        case Kind::riffHistory:
            runRiffHistory(pass);
            break;
        case Kind::selection:
            runSelection(pass);
            break;
        }
    }
    return std::move(pass.out);
}

std::vector<std::string> deltaTopicNames()
{
    std::vector<std::string> names;
    for (const auto& topic : topics)
    {
        names.emplace_back(topic.name);
        if (topic.kind == Kind::riffHistory)
            names.emplace_back("riffHistoryTotal");
        if (topic.kind == Kind::selection)
            names.emplace_back("contentMask");
    }
    return names;
}
} // namespace quelto::state
