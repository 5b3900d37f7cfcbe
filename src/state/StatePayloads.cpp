/*
 * Builds the JSON payloads that the full state and the deltas share, so a topic has the same shape
 * on both paths. Values of the audio state are loaded from its atomics one at a time. What comes
 * from optional server getters is first copied into MixerView, PerformanceView or Selection, which
 * fill the gaps left by unset getters, or is read through small functions with a fallback. The
 * riff builders work on the riffs in place, so they have to run inside a withRiffs visitor.
 * Nothing is remembered between calls.
 */
#include "state/StatePayloads.h"

#include "core/QueltoAudioState.h"
#include "core/Riff.h"
#include "server/ServerCallbacks.h"
#include "state/Json.h"
#include "state/PlayerSerializers.h"

#include <algorithm>

namespace quelto::state
{
namespace
{
using json::Object;
// Published by buildTransport when the server gives no active length.
constexpr float defaultLoopLengthBars = 4.0f;
// Indexed by the status number, so the order matters. A further name also needs a higher upper
// bound in buildSoundPack, which clamps to 0..4.
constexpr const char* soundPackStatusNames[] = {"idle", "downloading", "extracting", "ready", "error"};

double real(const std::atomic<float>& value)
{
    return static_cast<double>(value.load());
}

// Copies an array of atomics into a JSON array, index by index. Entries are loaded separately, so
// the result can mix values from before and after a change that touches several of them.
template <typename T, size_t N>
juce::var loads(const std::array<std::atomic<T>, N>& values)
{
    return json::arrayOf(static_cast<int>(N), [&](int i) {
        const auto v = values[static_cast<size_t>(i)].load();
        // juce::var can be built from int, int64, bool and double, but an unsigned type fits none
        // of them exactly and would be ambiguous. Those types are therefore cast to int, and
        // floats are widened explicitly.
        if constexpr (std::is_same_v<T, float>)
            return juce::var(static_cast<double>(v));
        else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint8_t>)
            return juce::var(static_cast<int>(v));
        else
            return juce::var(v);
    });
}

// `target` picks one entry in each of the arrays and is not range-checked. buildMultisamplerTopic
// passes 0 for the synth and 1 for the bass.
juce::var multiTarget(const QueltoAudioState& state, int target)
{
    const auto t = static_cast<size_t>(target);
    return Object()
        .add("loaded", state.multiLoaded[t].load())
        .add("patchId", state.multiPatchId[t].load())
        .add("patchName", state.getMultiPatchName(target))
        .add("sampleCount", state.multiSampleCount[t].load())
        .add("filter", Object()
                           .add("cutoffHz", real(state.multiFilterCutoffHz[t]))
                           .add("resonance", real(state.multiFilterResonance[t]))
                           .add("poles", state.multiFilterPoles[t].load())
                           .add("envDepth", real(state.multiFilterEnvDepth[t])))
        .add("ampEnv", Object()
                           .add("attackMs", real(state.multiAmpAttackMs[t]))
                           .add("releaseMs", real(state.multiAmpReleaseMs[t])))
        .add("filtEnv", Object()
                            .add("attackMs", real(state.multiFiltAttackMs[t]))
                            .add("decayMs", real(state.multiFiltDecayMs[t]))
                            .add("sustain", real(state.multiFiltSustain[t])))
        .add("activeVoices", state.multiActiveVoices[t].load());
}

template <typename T>
juce::var vectorOf(const std::vector<T>& values)
{
    juce::Array<juce::var> out;
    for (const auto v : values)
    {
        // A std::vector<bool> hands out proxy objects, not bools. The cast makes a real bool of
        // each, which JSON writes as true or false, while the other element types go out as
        // integers.
        if constexpr (std::is_same_v<T, bool>)
            out.add(static_cast<bool>(v));
        else
            out.add(static_cast<int>(v));
    }
    return out;
}

// A layer without hits still gets its empty row, so the row number stays the layer number: layers
// with 2, 0 and 1 hits give rows of length 2, 0 and 1.
juce::var kickMidi(const std::vector<std::vector<quelto::KickMidiEvent>>& layers)
{
    juce::Array<juce::var> out;
    for (const auto& hits : layers)
    {
        juce::Array<juce::var> row;
        for (const auto& hit : hits)
            row.add(
                Object().add("pos", static_cast<juce::int64>(hit.pos)).add("vel", static_cast<int>(hit.vel)));
        out.add(row);
    }
    return out;
}
} // namespace

juce::var buildMeta(const QueltoAudioState& state, bool deltaOrder)
{
    Object meta;
    meta.add("revisionId", 0)
        .add("protocolVersion", 1)
        .add("mode", "NORMAL")
        .add("isVstMode", state.isVstMode.load())
        .add("showFadeToast", state.showFadeToast.load());
    // Both branches write the same two keys and differ only in their order, which shows in the
    // text because objects keep insertion order. Merging them would change one of the two
    // messages.
    if (deltaOrder)
        return meta.add("fadeMultiplier", real(state.fadeMultiplier))
            .add("hostBufferSize", state.hostBufferSize.load());
    return meta.add("hostBufferSize", state.hostBufferSize.load())
        .add("fadeMultiplier", real(state.fadeMultiplier));
}

// An unset getter and an empty list both lead to the fallback. Otherwise the first entry alone
// counts, so lengths of 8 and 4 give 8.
float firstActiveLength(const ServerCallbacks& server, float fallback)
{
    if (!server.getActiveLengths)
        return fallback;
    const auto lengths = server.getActiveLengths();
    return lengths.empty() ? fallback : lengths.front();
}

juce::var buildTransport(const ServerCallbacks& server, const QueltoAudioState& state)
{
    // `playbackMode` goes out as a name: 1 gives "timestretch" and any other number "pitch".
    return Object()
        .add("bpm", state.bpm.load())
        .add("isPlaying", state.isPlaying.load())
        .add("linkEnabled", state.linkEnabled.load())
        .add("linkPeers", state.linkPeers.load())
        .add("metronomeEnabled", state.metronomeEnabled.load())
        .add("quantiseEnabled", state.quantiseEnabled.load())
        .add("isRecordFirstLoopMode", state.isRecordFirstLoopMode.load())
        .add("firstLoopLatencyMs", state.firstLoopLatencyMs.load())
        .add("rootNote", state.rootNote.load())
        .add("scale", state.scaleIndex.load())
        .add("playbackMode", state.playbackMode.load() == 1 ? "timestretch" : "pitch")
        .add("loopLengthBars", static_cast<double>(firstActiveLength(server, defaultLoopLengthBars)));
}

juce::var buildActiveMode(const QueltoAudioState& state)
{
    return Object()
        .add("category", "MIC")
        .add("inputMode", state.inputMode.load())
        .add("activeTab", loads(state.activeTab))
        .add("lastTouchedName", state.getLastTouchedName())
        .add("lastTouchedType", loads(state.lastTouchedType))
        .add("lastTouchedLayerId", state.lastTouchedLayerId.load());
}

juce::var buildFxOwner(const QueltoAudioState& state)
{
    return loads(state.fxOwner);
}

bool fxLockActive(const QueltoAudioState& state, uint32_t nowMs)
{
    // The expiry is a value of the 32-bit millisecond counter: compared by signed difference, as the lock
    // itself does, so that the flag stays right across the counter's wrap.
    const auto expiry = static_cast<uint32_t>(state.fxLockExpiryMs.load());
    // An owner of -1 means that nobody holds the lock, and an expiry equal to `nowMs` has already
    // run out. Across the wrap, a `nowMs` of 4294967291 and an expiry of 5 differ by 10, so the
    // lock is active; at a `nowMs` of 15 the difference is -10 and it is not. This works while the
    // two lie less than 2^31 ms apart, about 24 days.
    return state.fxLockOwner.load() != -1 && static_cast<int32_t>(expiry - nowMs) > 0;
}

juce::var buildFxLock(const QueltoAudioState& state, uint32_t nowMs)
{
    // `owner` shows the stored number even after the time has run out, so a reader has to look at
    // `active` to know whether the lock still holds.
    return Object().add("owner", state.fxLockOwner.load()).add("active", fxLockActive(state, nowMs));
}

// Without the getter the slot is -1, which buildActiveFx reports as not active, since slots count
// from 0.
int activeFxSlot(const ServerCallbacks& server)
{
    return server.getActiveFxSlot ? server.getActiveFxSlot() : -1;
}

juce::var buildActiveFx(const ServerCallbacks& server, const QueltoAudioState& state)
{
    return Object()
        .add("historyFxArmed", state.historyFxArmed.load())
        .add("isActive", activeFxSlot(server) >= 0)
        .add("xyPosition", Object().add("x", 0.5).add("y", 0.5));
}

juce::var buildPlayerInputs(const QueltoAudioState& state, int player)
{
    const auto p = static_cast<size_t>(player);
    return json::arrayOf(QueltoAudioState::numInputSlots, [&](int slot) {
        // get() turns the temporary builder into a juce::var that holds its own reference, which
        // keeps the object alive after the builder is gone.
        return Object().add("gain", real(state.inputGains[p][static_cast<size_t>(slot)])).get();
    });
}

juce::var buildAllPlayerInputs(const QueltoAudioState& state)
{
    // Counting from 0 to numPlayers - 1 keeps `p` inside the per-player arrays, and the position
    // in the result is the player index.
    return json::arrayOf(QueltoAudioState::numPlayers, [&](int player) {
        const auto p = static_cast<size_t>(player);
        return Object()
            .add("inputs", buildPlayerInputs(state, player))
            .add("levelRiderEnabled", state.levelRiderEnabled[p].load())
            .add("levelRiderSpeed", real(state.levelRiderSpeed[p]))
            .add("levelRiderTarget", real(state.levelRiderTarget[p]))
            .add("softClipperEnabled", state.playerSoftClipperEnabled[p].load())
            .add("monitorOn", state.monitorOn[p].load())
            .get();
    });
}

juce::var buildAllPlayerMicFx(const QueltoAudioState& state)
{
    return json::arrayOf(QueltoAudioState::numPlayers,
                         [&](int player) { return serializePlayerMicFx(state, player); });
}

juce::var buildAllDrumFx(const QueltoAudioState& state)
{
    return json::arrayOf(QueltoAudioState::numPlayers,
                         [&](int player) { return serializePlayerDrumFx(state, player); });
}

juce::var buildDrums(const QueltoAudioState& state, bool withHistoryDepth)
{
    Object drums;
    drums.add("slotAssignments", loads(state.drumSlotAssignments))
        .add("canUndo", state.drumCanUndo.load())
        .add("canRedo", state.drumCanRedo.load());
    // The full state passes true and the delta false. The key has its place between `canRedo` and
    // `flashStamps`, so the chain is split here.
    if (withHistoryDepth)
        drums.add("historyDepth", state.drumHistoryDepth.load());
    return drums.add("flashStamps", loads(state.drumFlashStamps));
}

juce::var buildMultisamplerTopic(const QueltoAudioState& state)
{
    return Object().add("synth", multiTarget(state, 0)).add("bass", multiTarget(state, 1));
}

juce::var buildSoundPack(const QueltoAudioState& state)
{
    // The clamp protects the lookup in the name table: a status of 7 would be shown as "error" and
    // one of -1 as "idle".
    const int status = std::clamp(state.soundPackStatus.load(), 0, 4);
    return Object()
        .add("status", soundPackStatusNames[status])
        .add("progress", real(state.soundPackProgress))
        .add("error", state.getSoundPackError());
}

// Both callers put this object under a `params` key, so the wrapping has to stay the same in the
// full state and in the `ducking` topic.
juce::var buildDuckParams(const QueltoAudioState& state)
{
    return Object()
        .add("enabled", state.duckingEnabled.load())
        .add("bassAmountDb", real(state.duckBassAmountDb))
        .add("otherAmountDb", real(state.duckOtherAmountDb))
        .add("bassReleaseMs", real(state.duckBassReleaseMs))
        .add("otherReleaseMs", real(state.duckOtherReleaseMs))
        .add("bassShape", state.duckBassShape.load())
        .add("otherShape", state.duckOtherShape.load())
        .add("thresholdDb", real(state.duckThresholdDb))
        .add("attackMs", real(state.duckAttackMs));
}

juce::var buildArp(const QueltoAudioState& state)
{
    return Object()
        .add("enabled", state.arpEnabled.load())
        .add("mode", state.arpMode.load())
        .add("rate", state.arpRate.load())
        .add("gate", real(state.arpGate))
        .add("direction", state.arpDirection.load())
        .add("euclidSteps", state.arpEuclidSteps.load())
        .add("euclidPulses", state.arpEuclidPulses.load())
        .add("euclidRotation", state.arpEuclidRotation.load());
}

juce::var buildPlayerSelectedLayers(const QueltoAudioState& state)
{
    return loads(state.playerSelectedLayers);
}

juce::var buildLayerColors(const QueltoAudioState& state)
{
    // One text per layer in layer order, so a client finds a layer's colour by its index.
    return json::arrayOf(QueltoAudioState::numLayers, [&](int i) {
        return juce::var(json::colour(state.layerColors[static_cast<size_t>(i)].load()));
    });
}

juce::var buildRiffSummary(const Riff& riff, bool withPeaks)
{
    Object summary;
    summary.add("id", quelto::riffIdToText(riff.id))
        .add("layers", riff.layers)
        .add("bpm", riff.bpm)
        .add("isLoaded", riff.audioLoaded.load());
    // Without peaks the key is missing altogether, not present with an empty array.
    if (withPeaks)
        summary.add("waveformPeaks", json::nested(riff.waveformPeaks));
    return summary.add("layerPlayerIds", vectorOf(riff.layerPlayerIds))
        .add("layerOrder", vectorOf(riff.layerOrder))
        .add("layerLocked", vectorOf(riff.layerLocked))
        .add("layerInstrumentCategories", vectorOf(riff.layerInstrumentCategories))
        .add("layerClassificationOrigins", vectorOf(riff.layerClassificationOrigins))
        .add("layerCompositeRoles", vectorOf(riff.layerCompositeRoles))
        .add("layerKickOrigin", vectorOf(riff.layerKickOrigin))
        .add("layerKickMidi", kickMidi(riff.layerKickMidi));
}

juce::var buildRiffHistory(const std::vector<Riff>& riffs, bool withPeaks)
{
    // Keeps the end of the list: with three riffs more than the limit, `first` is 3 and the riffs
    // at 0, 1 and 2 are dropped. The sizes are compared before the subtraction because size_t
    // cannot go below zero and would wrap to a huge number.
    const size_t first = riffs.size() > maxRiffSummaries ? riffs.size() - maxRiffSummaries : 0;
    juce::Array<juce::var> out;
    for (size_t i = first; i < riffs.size(); ++i)
        out.add(buildRiffSummary(riffs[i], withPeaks));
    return out;
}

MixerView MixerView::read(const ServerCallbacks& server)
{
    MixerView view;
    if (server.getLayerVolumes)
        view.volumes = server.getLayerVolumes();
    // An unset getter leaves its vector empty, which flag() later reads as false for every slot.
    const auto readFlags = [](const auto& getter, std::vector<bool>& into) {
        if (getter)
            into = getter();
    };
    readFlags(server.getLayerVolumeTouched, view.volumeTouched);
    readFlags(server.getLayerLocked, view.locked);
    readFlags(server.getLayerMuted, view.muted);
    readFlags(server.getLayerSoloed, view.solo);
    readFlags(server.getLayerDucked, view.duck);
    readFlags(server.getLayerReversed, view.reverse);
    return view;
}

float MixerView::volume(int slot) const
{
    // Slots beyond the end of the list get 1.0, so a short or empty list is valid: with a single
    // volume of 0.5, slot 0 gives 0.5 and slot 1 gives 1.0. A negative slot becomes a huge number
    // in the cast and gets 1.0 as well.
    return static_cast<size_t>(slot) < volumes.size() ? volumes[static_cast<size_t>(slot)] : 1.0f;
}

bool MixerView::flag(const std::vector<bool>& flags, int slot)
{
    // The size test has to stand first, as && then skips the lookup for a slot the list does not
    // have.
    return static_cast<size_t>(slot) < flags.size() && flags[static_cast<size_t>(slot)];
}

juce::var buildSlots(const MixerView& mixer, const QueltoAudioState& state)
{
    // There are numLayers entries whatever the length of the mixer's lists. `pulseMs` is loaded
    // from the state at this moment and is not part of the view the caller passed in.
    return json::arrayOf(QueltoAudioState::numLayers, [&](int i) {
        return Object()
            .add("volume", static_cast<double>(mixer.volume(i)))
            .add("volumeTouched", MixerView::flag(mixer.volumeTouched, i))
            .add("locked", MixerView::flag(mixer.locked, i))
            .add("muted", MixerView::flag(mixer.muted, i))
            .add("solo", MixerView::flag(mixer.solo, i))
            .add("duck", MixerView::flag(mixer.duck, i))
            .add("reverse", MixerView::flag(mixer.reverse, i))
            .add("pulseMs", static_cast<int>(state.layerPulseMs[static_cast<size_t>(i)].load()))
            .get();
    });
}

PerformanceView PerformanceView::read(const ServerCallbacks& server)
{
    PerformanceView view;
    // The left side tests whether the getter is set and the right side calls it, so a missing one
    // gives false and is never called. The repeat division falls back to 0 in the same way.
    view.highPass = server.getPerfHighPass && server.getPerfHighPass();
    view.lowPass = server.getPerfLowPass && server.getPerfLowPass();
    view.reverse = server.getPerfReverse && server.getPerfReverse();
    view.repeatDivision = server.getPerfRepeatDivision ? server.getPerfRepeatDivision() : 0;
    return view;
}

juce::var buildPerformance(const PerformanceView& performance)
{
    return Object()
        .add("highPass", performance.highPass)
        .add("lowPass", performance.lowPass)
        .add("reverse", performance.reverse)
        .add("repeatDivision", performance.repeatDivision);
}

Selection Selection::read(const ServerCallbacks& server)
{
    Selection selection;
    // Every getter is needed for a selection; if one is missing, the default-constructed one is
    // returned.
    if (!server.getRiffs || !server.withRiffs || !server.getPlayingRiffId)
        return selection;
    selection.id = server.getPlayingRiffId();
    if (selection.id.isNull())
        return selection;
    // The id was read before the history is visited, so its riff may be gone by now. The id is
    // then kept, and the mask stays as it was constructed.
    server.withRiffs([&](const std::vector<Riff>& riffs) {
        const auto found = std::find_if(riffs.begin(), riffs.end(),
                                        [&](const Riff& riff) { return riff.id == selection.id; });
        if (found == riffs.end())
            return;
        // The smaller count bounds the loop, so neither the buffers of a riff with fewer slots nor
        // the published layers are exceeded.
        const int slots = std::min(QueltoAudioState::numLayers, found->numSlots());
        // Bit i stands for slot i and is set when that slot's buffer holds samples: audio in slots
        // 0 and 3 sets 1 and 8, which makes 9.
        for (int i = 0; i < slots; ++i)
            if (found->layerBuffers[static_cast<size_t>(i)].getNumSamples() > 0)
                selection.contentMask |= 1 << i;
    });
    return selection;
}
} // namespace quelto::state
