/*
 * Compares the current state with what was last published and returns a message for each part that
 * differs. A static table lists the topics in emission order, each with an availability test and a
 * way to detect a change: a fingerprint, the payload's text, or a runner of its own for the riff
 * history and the selection. buildStateDeltaMessages walks the table once with a Pass, which
 * updates the caller's DeltaMemory as it emits. The returned messages therefore have to be
 * delivered: a dropped one is not built again until its topic changes.
 */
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
#include "state/TopicFingerprints.h"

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
    // The pass writes to the memory despite the const: the members of DeltaMemory are references,
    // and const does not reach through them to the maps and the counter.
    const DeltaMemory& memory;
    uint32_t nowMs;
    std::vector<std::string> out;
    std::optional<MixerView> mixerView;

    // The first call fills the view and later calls return the same one, so the fingerprint and
    // the payload of `slots` describe one reading. The view is not refreshed before the next pass.
    const MixerView& mixer()
    {
        if (!mixerView)
            mixerView = MixerView::read(server);
        return *mixerView;
    }

    void emit(const std::string& topic, const juce::var& payload)
    {
        // The cache gets the bare payload text, which runTextCompared looks up in the next pass.
        // The message wraps the payload one level deeper, as {"type": "STATE_DELTA", "data":
        // {"topic": topic, "data": payload}}.
        memory.topicJsonCache[topic] = json::write(payload);
        out.push_back(
            json::message("STATE_DELTA", Object().add("topic", juce::String(topic)).add("data", payload)));
    }

    // Stores a new fingerprint and reports whether it differs from the one last emitted.
    bool changed(const std::string& topic, uint64_t fingerprint)
    {
        // The lookup creates a missing entry with the value 0, so the first fingerprint of a topic
        // counts as a change if it is anything other than 0.
        auto& stored = memory.fingerprints[topic];
        if (stored == fingerprint)
            return false;
        stored = fingerprint;
        return true;
    }
};

// The fingerprint and the payload of `activeSceneId` both come through here, so they use the same
// fallback when the getter is not set.
juce::String activeSceneId(const ServerCallbacks& server)
{
    return server.getActiveSceneId ? server.getActiveSceneId() : quelto::StudioScene::getActiveSceneId();
}

// Calls the getter without testing it, because the `available` function of the row has done so.
// That row also demands the values getter, which is the condition the full state sets for the
// labels.
juce::var modKnobLabelsPayload(Pass& p)
{
    juce::StringArray labels;
    for (const auto& label : p.server.getModKnobLabels())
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

// One row of the table. `available` has to hold before the other functions run, since several of
// them call a getter untested. A fingerprinted row needs both `fingerprint` and `payload`, a
// text-compared row only `payload`; the history and selection rows leave both null because their
// runners do not call them.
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

// The row order is the order of the messages. The lambdas capture nothing, which lets them convert
// to plain function pointers, so whatever they need has to come from the Pass. Two builders get
// the opposite flag to the one in the full state: `meta` uses its delta key order, and `drums`
// leaves out `historyDepth`.
const Topic topics[] = {
    {"meta", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::meta(p.state); },
     [](Pass& p) { return buildMeta(p.state, true); }},
    {"transport", Kind::fingerprinted, always,
     [](Pass& p) { return topic_prints::transport(p.server, p.state); },
     [](Pass& p) { return buildTransport(p.server, p.state); }},
    {"activeMode", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::activeMode(p.state); },
     [](Pass& p) { return buildActiveMode(p.state); }},
    {"settings", Kind::fingerprinted, always, [](Pass& p) { return settingsFingerprint(p.server, p.state); },
     [](Pass& p) { return serializeSettings(p.server, p.state); }},
    {"drums", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::drums(p.state); },
     [](Pass& p) { return buildDrums(p.state, false); }},
    {"multisampler", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::multisampler(p.state); },
     [](Pass& p) { return buildMultisamplerTopic(p.state); }},
    {"soundPack", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::soundPack(p.state); },
     [](Pass& p) { return buildSoundPack(p.state); }},
    {"ducking", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::ducking(p.state); },
     [](Pass& p) { return Object().add("params", buildDuckParams(p.state)).get(); }},
    {"arp", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::arp(p.state); },
     [](Pass& p) { return buildArp(p.state); }},
    {"activeFX", Kind::fingerprinted, always,
     [](Pass& p) { return topic_prints::activeFx(p.server, p.state); },
     [](Pass& p) { return buildActiveFx(p.server, p.state); }},
    {"slots", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::slots(p.mixer(), p.state); },
     [](Pass& p) { return buildSlots(p.mixer(), p.state); }},
    {"performance", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::performance(p.server); },
     [](Pass& p) { return buildPerformance(PerformanceView::read(p.server)); }},
    {"fxOwner", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::fxOwner(p.state); },
     [](Pass& p) { return buildFxOwner(p.state); }},
    {"fxLock", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::fxLock(p.state, p.nowMs); },
     [](Pass& p) { return buildFxLock(p.state, p.nowMs); }},
    {"allPlayerMicFx", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::micFx(p.state); },
     [](Pass& p) { return buildAllPlayerMicFx(p.state); }},
    {"allDrumFx", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::drumFx(p.state); },
     [](Pass& p) { return buildAllDrumFx(p.state); }},
    {"allPlayerInputs", Kind::fingerprinted, always,
     [](Pass& p) { return topic_prints::playerInputs(p.state); },
     [](Pass& p) { return buildAllPlayerInputs(p.state); }},
    {"riffHistory", Kind::riffHistory, [](const ServerCallbacks& s) { return s.getRiffs && s.withRiffs; },
     nullptr, nullptr},
    {"modKnobValues", Kind::fingerprinted, [](const ServerCallbacks& s) { return bool(s.getModKnobValues); },
     [](Pass& p) { return topic_prints::modKnobValues(p.server); },
     [](Pass& p) { return json::reals(p.server.getModKnobValues()); }},
    {"allSlotModParams", Kind::fingerprinted,
     [](const ServerCallbacks& s) { return bool(s.getAllSlotModParams); },
     [](Pass& p) { return topic_prints::allSlotModParams(p.server); },
     [](Pass& p) { return json::nested(p.server.getAllSlotModParams()); }},
    {"playerSelectedLayers", Kind::fingerprinted, always,
     [](Pass& p) { return topic_prints::selectedLayers(p.state); },
     [](Pass& p) { return buildPlayerSelectedLayers(p.state); }},
    {"selectedRiffId", Kind::selection, always, nullptr, nullptr},
    {"layerColors", Kind::fingerprinted, always, [](Pass& p) { return topic_prints::layerColors(p.state); },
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
     [](const ServerCallbacks& s) { return s.getModKnobLabels && s.getModKnobValues; },
     [](Pass& p) { return topic_prints::modKnobLabels(p.server); }, modKnobLabelsPayload},
};

void runFingerprinted(Pass& p, const Topic& topic)
{
    // The fingerprint is taken before the payload is built, as a value may change between the two.
    // The payload then holds the new value and the memory the old fingerprint, so the next pass
    // sends the topic again. In the reverse order such a change could stay unsent.
    if (p.changed(topic.name, topic.fingerprint(p)))
        p.emit(topic.name, topic.payload(p));
}

void runTextCompared(Pass& p, const Topic& topic)
{
    // The payload is built once and serves both the test and the message, so what is sent is what
    // was compared. The price is that its text is written in each pass, even when nothing changed.
    const auto payload = topic.payload(p);
    const auto text = json::write(payload);
    auto& cached = p.memory.topicJsonCache[topic.name];
    if (cached == text)
        return;
    p.emit(topic.name, payload);
}

void runRiffHistory(Pass& p)
{
    // Read before the riffs for the same reason as in addRiffHistory: a change that slips in
    // between leaves the older revision stored, and the next pass publishes again.
    const int revision = riffHistoryRevision(p.server);
    if (revision == p.memory.lastHistoryRevision.load(std::memory_order_acquire))
        return;
    // The summaries are copied out under the history's lock; writing their text happens after it, so the
    // message and disk threads never wait on a text being written.
    juce::var summaries;
    int total = 0;
    p.server.withRiffs([&](const std::vector<Riff>& riffs) {
        // An empty history gives an empty array, which is not void, so it passes the test below
        // and goes out with a total of 0.
        summaries = buildRiffHistory(riffs, true);
        total = static_cast<int>(riffs.size());
    });
    if (summaries.isVoid())
        return; // the visitor never ran: nothing was read, and the next pass tries again
    // Stored only once the riffs have been read, so a visit that did not happen stays due. A
    // non-full state stores into the same counter, and a history it has already carried is skipped
    // here.
    p.memory.lastHistoryRevision.store(revision, std::memory_order_release);
    p.emit("riffHistory", summaries);
    p.emit("riffHistoryTotal", total);
}

void runSelection(Pass& p)
{
    const auto selection = Selection::read(p.server);
    const auto idText = quelto::riffIdToText(selection.id);
    // One fingerprint covers the id and the mask, so a change of either counts for both topics. If
    // the text hashed to 100 and the mask were 9, the print would be 100 * 31 + 9 = 3109, and the
    // one kept for `contentMask` 3109 * 7 = 21763.
    const uint64_t print =
        Fingerprint().text(idText).get() * 31u + static_cast<uint64_t>(selection.contentMask);
    // changed() has to come before the null test, so that the fingerprint of an empty selection is
    // stored too. When a riff plays, stops and plays again, its id then counts as changed and is
    // announced a second time.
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
        // The skip leaves the topic's memory as it was, so when its getter is set again, the topic
        // goes out only if it differs from what was last emitted.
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
    // `out` is a member and not a local variable, so without std::move the return would copy all
    // the texts.
    return std::move(pass.out);
}

std::vector<std::string> deltaTopicNames()
{
    std::vector<std::string> names;
    for (const auto& topic : topics)
    {
        names.emplace_back(topic.name);
        // The history row emits two topics but has a single entry in the table, so the second name
        // is added by hand, in the place where its runner emits it. The selection row below is
        // treated alike.
        if (topic.kind == Kind::riffHistory)
            names.emplace_back("riffHistoryTotal");
        if (topic.kind == Kind::selection)
            names.emplace_back("contentMask");
    }
    return names;
}
} // namespace quelto::state
