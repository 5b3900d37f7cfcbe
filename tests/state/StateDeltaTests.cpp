/*
 * Checks buildStateDeltaMessages by running passes over a state that changes between them.
 * Published holds the instrument's values together with the cache, fingerprints and last revision
 * that one pass leaves for the next; that memory is what lets a pass send only the topics that
 * moved. Several tests run one pass first to use up the initial publication, make a change, and
 * read the topics of the next. The final test joins a simulated client to random runs of changes
 * and compares its copy with a freshly built full state.
 */
#include "state/FullState.h"
#include "state/StateDeltas.h"

#include "PublishedState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quelto::test;

namespace
{
constexpr uint32_t now = 100000;

// The member order matters: the last test unpacks the six members by position, so adding or moving
// one must be matched there.
struct Published
{
    QueltoAudioState state;
    ServerCallbacks slots;
    Backing backing;
    std::map<std::string, std::string> cache;
    std::map<std::string, uint64_t> fingerprints;
    std::atomic<int> lastRevision{-1};

    Published() { backing.fill(slots); }

    std::vector<std::string> pass()
    {
        return quelto::state::buildStateDeltaMessages(slots, state, {cache, lastRevision, fingerprints}, now);
    }
    // The topics of one pass, in order.
    std::vector<std::string> topics()
    {
        // Runs a real pass, so it uses up the changes: a second call without a new change returns
        // nothing.
        std::vector<std::string> names;
        for (const auto& text : pass())
            names.push_back(parse(text)["data"]["topic"].toString().toStdString());
        return names;
    }
    juce::var payloadOf(const std::vector<std::string>& messages, const std::string& topic)
    {
        for (const auto& text : messages)
            if (const auto message = parse(text); message["data"]["topic"].toString() == juce::String(topic))
                return message["data"]["data"];
        // A missing topic gives a void var, which converts to 0 or an empty string, so only a
        // comparison with some other value also proves that the topic was sent.
        return {};
    }
};

struct DeltaFixture : ::testing::Test, Published
{
};

using Topics = std::vector<std::string>;
} // namespace

TEST_F(DeltaFixture, AnIdleInstrumentSendsNothingAfterTheFirstPass)
{
    EXPECT_FALSE(pass().empty());
    EXPECT_TRUE(pass().empty());
    EXPECT_TRUE(pass().empty());
}

TEST_F(DeltaFixture, EachChangeSendsExactlyItsTopic)
{
    pass();
    struct Case
    {
        const char* what;
        std::function<void(Published&)> change;
        Topics expected;
    };
    // Changes pile up on one fixture, and the expected list is exact in content and order. Each
    // value must differ from what the state already holds, or its case would get no topic. Names
    // need not match: the jam name travels as selectedJamId.
    const std::vector<Case> cases = {
        {"tempo", [](auto& f) { f.state.bpm = 97.5; }, {"transport"}},
        {"first length",
         [](auto& f) {
             // The first length also sets loopLengthBars, which belongs to transport, so going
             // from 4 to 8 moves two topics.
             f.backing.lengths = {8.0f, 2.0f};
         },
         {"transport", "settings"}},
        {"delay switched on", [](auto& f) { f.state.delay[2].active = true; }, {"allPlayerMicFx"}},
        {"chorus mix", [](auto& f) { f.state.chorus[0].mix = 0.1f; }, {"allPlayerMicFx"}},
        {"autotune blend", [](auto& f) { f.state.autotune[5].blend = 0.3f; }, {"allPlayerMicFx"}},
        {"choir interval", [](auto& f) { f.state.choir[1].v1Interval = 4.0f; }, {"allPlayerMicFx"}},
        {"patch name alone", [](auto& f) { f.state.setMultiPatchName(1, "Round bass"); }, {"multisampler"}},
        {"small resonance step", [](auto& f) { f.state.multiFilterResonance[0] = 0.204f; }, {"multisampler"}},
        {"note stamp", [](auto& f) { f.state.multiNoteStamps[0][3] = 1234u; }, {"multisampler"}},
        {"drum reverb", [](auto& f) { f.state.drumReverb[3].params[0].mix = 0.2f; }, {"allDrumFx"}},
        {"input gain", [](auto& f) { f.state.inputGains[4][2] = 0.7f; }, {"allPlayerInputs"}},
        {"fader", [](auto& f) { f.backing.volumes[3] = 0.5f; }, {"slots"}},
        {"mute", [](auto& f) { f.backing.muted[2] = true; }, {"slots"}},
        {"perf high pass", [](auto& f) { f.backing.highPass = true; }, {"performance"}},
        {"pad owner", [](auto& f) { f.state.fxOwner[7] = 2; }, {"fxOwner"}},
        {"lock taken",
         [](auto& f) {
             f.state.fxLockOwner = 1;
             f.state.fxLockExpiryMs = now + 3000;
         },
         {"fxLock"}},
        {"knob", [](auto& f) { f.backing.knobs[0] = 0.9f; }, {"modKnobValues"}},
        {"knob label", [](auto& f) { f.backing.labels[1] = "Rate"; }, {"modKnobLabels"}},
        {"layer selection", [](auto& f) { f.state.playerSelectedLayers[0] = 3; }, {"playerSelectedLayers"}},
        {"layer colour", [](auto& f) { f.state.layerColors[2] = 0xFF112233u; }, {"layerColors"}},
        {"theme alpha", [](auto& f) { f.state.themeColor = 0x1157DEE3u; }, {"settings"}},
        {"jam name", [](auto& f) { f.backing.jamName = "Second"; }, {"selectedJamId"}},
        {"players", [](auto& f) { f.backing.players.add("Ana"); }, {"players"}},
        {"jams", [](auto& f) { f.backing.jams.add("Second"); }, {"jams"}},
        {"scenes", [](auto& f) { f.backing.scenes.add("Loud"); }, {"studioScenes"}},
        {"active scene", [](auto& f) { f.backing.sceneId = "Loud"; }, {"activeSceneId"}},
        {"trash", [](auto& f) { f.backing.trash.add("Old"); }, {"trashJams"}},
        {"meta fade done", [](auto& f) { f.state.fadeMultiplier = 1.0f; }, {"meta"}},
        {"drum pad", [](auto& f) { f.state.drumSlotAssignments[4] = 9; }, {"drums"}},
        {"duck", [](auto& f) { f.state.duckThresholdDb = -20.0f; }, {"ducking"}},
        {"arp", [](auto& f) { f.state.arpGate = 0.75f; }, {"arp"}},
        {"master reverb", [](auto& f) { f.state.masterReverbAlgorithm = 2; }, {"reverbAlgorithm"}},
        {"pitch", [](auto& f) { f.state.pitchOffset = -3.0f; }, {"pitchOffset"}},
        {"tab", [](auto& f) { f.state.activeTab[3] = 2; }, {"activeMode"}},
    };
    for (const auto& c : cases)
    {
        c.change(*this);
        EXPECT_EQ(topics(), c.expected) << c.what;
        // A second pass with nothing new must stay silent, which shows that the change was
        // remembered as sent and cannot leak into the next case.
        EXPECT_TRUE(pass().empty()) << c.what;
    }
}

TEST_F(DeltaFixture, AFadeMovesTheMetaTopicOnlyAtWholeStepsAndAtRest)
{
    state.fadeMultiplier = 1.0f;
    pass();
    // Going from 1.0 to 0.6 counts as a step. 0.3 lies in the same step as 0.6 and sends nothing,
    // while 0.0 is told apart from both, or clients would be left with an unfinished fade.
    state.fadeMultiplier = 0.6f; // a fade out begins
    EXPECT_EQ(topics(), Topics{"meta"});
    state.fadeMultiplier = 0.3f;
    EXPECT_TRUE(pass().empty());
    state.fadeMultiplier = 0.0f;
    EXPECT_EQ(topics(), Topics{"meta"}) << "the silent end of a fade must reach the clients";
}

TEST_F(DeltaFixture, RiffHistoryFollowsTheInputsAndSelectionFollowsTheContent)
{
    pass();
    // Nothing is playing yet, so a new riff moves the history topics and neither the selection nor
    // the mask.
    auto* riff = backing.history.addRiff(riffWithSlots(0b0001));
    EXPECT_EQ(topics(), (Topics{"riffHistory", "riffHistoryTotal"}));

    backing.playing = riff->id;
    const auto first = pass();
    EXPECT_EQ(parse(first[0])["data"]["topic"].toString(), "selectedRiffId");
    EXPECT_EQ((int)payloadOf(first, "contentMask"), 1);

    {
        // Fills a slot in place, without addRiff: slot 2 gains 32 samples, the mask goes from
        // 0b0001 to 0b0101, and the id is sent again though it is the same. The block closes
        // before pass(), so that the lock is free when withRiffs takes it.
        const juce::SpinLock::ScopedLockType hold(backing.history.lock);
        backing.history.riffs.back().layerBuffers[2].setSize(1, 32);
    }
    const auto filled = pass();
    EXPECT_EQ(payloadOf(filled, "selectedRiffId").toString(), riff->id.toString());
    EXPECT_EQ((int)payloadOf(filled, "contentMask"), 0b0101);

    // Stopping sends the mask alone; no selectedRiffId message says that nothing is selected, so a
    // client keeps the last id.
    backing.playing = juce::Uuid::null();
    EXPECT_EQ(topics(), Topics{"contentMask"});
}

TEST_F(DeltaFixture, EmptyGettersNeverPublishTheirTopics)
{
    // modKnobLabels keeps its getter, yet must stay silent too: labels are not published without
    // the knob values. This is the first pass, when the topics that can be published are due
    // anyway.
    slots.getModKnobValues = nullptr;
    slots.getPlayers = nullptr;
    for (const auto& topic : topics())
    {
        EXPECT_NE(topic, "modKnobValues");
        EXPECT_NE(topic, "modKnobLabels");
        EXPECT_NE(topic, "players");
    }
    EXPECT_EQ(fingerprints.count("modKnobValues"), 0u);
}

// A client that applies deltas as the browser client does: a topic replaces its key, except the keys that
// only the full state carries.
struct ClientCopy
{
    // Null until the first full state arrives; a delta received before that would dereference it.
    juce::DynamicObject::Ptr data;

    void receive(const std::string& text)
    {
        const auto message = parse(text);
        if (message["type"].toString() == "STATE_FULL")
        {
            data = message["data"].getDynamicObject()->clone().release();
            return;
        }
        const auto topic = juce::Identifier(message["data"]["topic"].toString());
        auto payload = message["data"]["data"];
        // historyDepth comes only with the full state. Replacing drums outright would lose it, so
        // it is first copied from the old value into the new one.
        if (topic.toString() == "drums" && data->hasProperty(topic))
            payload.getDynamicObject()->setProperty("historyDepth", data->getProperty(topic)["historyDepth"]);
        data->setProperty(topic, payload);
    }
};

TEST(StateDeltas, FirstStatePlusDeltasEqualsAFreshFullStateAfterAnyRunOfChanges)
{
    using Change = std::function<void(Published&, juce::Random&)>;
    const std::vector<Change> changes = {
        [](auto& f, auto& r) { f.state.bpm = 60.0 + r.nextInt(120); },
        [](auto& f, auto& r) { f.state.isPlaying = r.nextBool(); },
        [](auto& f, auto& r) { f.state.rootNote = r.nextInt(12); },
        [](auto& f, auto& r) { f.state.keyScale = r.nextInt(18); },
        [](auto& f, auto& r) { f.state.midiChannelBass = 1 + r.nextInt(16); },
        [](auto& f, auto& r) { f.state.lastTouchedType[(size_t)r.nextInt(6)] = r.nextInt(4); },
        [](auto& f, auto& r) { f.state.arpRate = r.nextInt(6); },
        [](auto& f, auto& r) { f.state.duckOtherShape = r.nextInt(2); },
        [](auto& f, auto& r) { f.state.drumReverb[(size_t)r.nextInt(6)].params[0].size = r.nextFloat(); },
        [](auto& f, auto& r) { f.state.levelRiderSpeed[(size_t)r.nextInt(6)] = r.nextFloat(); },
        [](auto& f, auto& r) {
            f.state.playerSelectedLayers[(size_t)r.nextInt(6)] = (uint8_t)r.nextInt(256);
        },
        [](auto& f, auto& r) { f.backing.volumes[(size_t)r.nextInt(8)] = r.nextFloat(); },
        [](auto& f, auto& r) { f.backing.muted[(size_t)r.nextInt(8)] = r.nextBool(); },
        [](auto& f, auto& r) { f.state.delay[(size_t)r.nextInt(6)].wow = r.nextFloat(); },
        [](auto& f, auto& r) { f.state.reverb[(size_t)r.nextInt(6)].algorithm = r.nextInt(3); },
        [](auto& f, auto& r) { f.state.multiFilterResonance[(size_t)r.nextInt(2)] = r.nextFloat(); },
        [](auto& f, auto& r) {
            f.state.setMultiPatchName(r.nextInt(2), "Patch " + juce::String(r.nextInt(4)));
        },
        [](auto& f, auto& r) {
            f.state.inputGains[(size_t)r.nextInt(6)][(size_t)r.nextInt(4)] = r.nextFloat();
        },
        [](auto& f, auto& r) { f.state.fxOwner[(size_t)r.nextInt(24)] = r.nextInt(7) - 1; },
        [](auto& f, auto& r) { f.state.layerColors[(size_t)r.nextInt(8)] = (uint32_t)r.nextInt(); },
        [](auto& f, auto& r) { f.backing.knobs[(size_t)r.nextInt(8)] = r.nextFloat(); },
        [](auto& f, auto& r) { f.backing.labels[(size_t)r.nextInt(8)] = "L" + std::to_string(r.nextInt(5)); },
        [](auto& f, auto& r) {
            f.backing.lengths = {(float)(1 + r.nextInt(8)), 2.0f};
        },
        [](auto& f, auto& r) { f.backing.jamName = "Jam " + juce::String(r.nextInt(3)); },
        [](auto& f, auto& r) { f.backing.sceneId = "Scene " + juce::String(r.nextInt(3)); },
        [](auto& f, auto&) { f.backing.scenes.add("Scene"); },
        [](auto& f, auto&) { f.backing.trash.add("Old"); },
        [](auto& f, auto&) { f.backing.players.add("Player"); },
        [](auto& f, auto& r) {
            auto* riff = f.backing.history.addRiff(riffWithSlots(1 + r.nextInt(15)));
            if (r.nextBool())
                f.backing.playing = riff->id;
        },
        [](auto& f, auto&) { f.backing.playing = juce::Uuid::null(); },
        [](auto& f, auto& r) { f.state.drumSlotAssignments[(size_t)r.nextInt(16)] = r.nextInt(40); },
        [](auto& f, auto& r) { f.state.setSoundPackError(r.nextBool() ? "No space" : ""); },
        [](auto& f, auto& r) { f.state.fadeMultiplier = r.nextBool() ? 1.0f : 0.0f; },
    };

    // The seed decides the changes as well as the moments of joining and passing, so a failing
    // seed repeats the same sequence.
    for (int64_t seed = 1; seed <= 40; ++seed)
    {
        auto world = std::make_unique<Published>();
        auto& [state, slots, backing, cache, fingerprints, lastRevision] = *world;
        const auto pass = [&] { return world->pass(); };
        juce::Random random(seed);
        ClientCopy client;
        // Between 0 and 29 out of 60 steps, so the client has surely joined by the end, with 31
        // changes or more still to come.
        const int joinAt = random.nextInt(30);
        for (int step = 0; step < 60; ++step)
        {
            if (step == joinAt)
            {
                // A revision of the client's own, so that joining cannot mark the history as sent
                // for the shared passes.
                std::atomic<int> ownRevision{-1};
                client.receive(
                    quelto::state::buildStateJson(slots, {}, state, ownRevision, true, false, now));
            }
            changes[(size_t)random.nextInt((int)changes.size())](*world, random);
            // One step in three on average runs a pass, so several changes can gather in one.
            // Passes before the join still move the cache; the client gets their result through
            // its full state. A change made but not yet passed when it joins arrives twice, which
            // does no harm because a topic replaces its key.
            if (random.nextInt(3) == 0)
                for (const auto& text : pass())
                    if (client.data != nullptr)
                        client.receive(text);
        }
        for (const auto& text : pass())
            client.receive(text);
        EXPECT_TRUE(pass().empty()) << "seed " << seed;

        std::atomic<int> freshRevision{-1};
        const auto fresh =
            parse(quelto::state::buildStateJson(slots, {}, state, freshRevision, true, false, now));
        for (const auto& topic : quelto::state::deltaTopicNames())
        {
            const juce::Identifier key(topic);
            // With nothing playing a fresh state has no selectedRiffId, while the client may still
            // hold an old one, so only keys that are present get compared.
            if (!fresh["data"].hasProperty(key))
                continue;
            // Compared as canonical text, because setting historyDepth on a drums payload can put
            // that key in another place.
            EXPECT_EQ(canonical(client.data->getProperty(key)), canonical(fresh["data"][key]))
                << topic << ", seed " << seed;
        }
    }
}
