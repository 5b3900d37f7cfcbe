/*
 * Carries settings between a stored scene and the live audio state, in both directions. On the way
 * in, `applySceneToState` copies settings and players with explicit assignments that limit some of
 * the values. On the way back the `settings` table drives everything: each row pairs a JSON key
 * with a function that copies one field, and both `writeStateToScene` and `writeChangedSettings`
 * walk it. `settingsOf` uses the same table to take a JSON snapshot, which a later
 * `writeChangedSettings` compares with the current one. Players travel only from the scene to the
 * state.
 */
#include "session/SceneState.h"

#include "session/PlayerManager.h"

namespace quelto::scene_state
{
namespace
{
constexpr int timeStretchMode = 1;

// Only sets slots and clears none: a slot without a player in the scene keeps what the state
// already held. If two players share an id, the later one in the list wins.
void applyPlayers(const StudioScene& scene, QueltoAudioState& state)
{
    for (auto& player : scene.players)
    {
        // Ids count from 1 and the arrays from 0, so player 3 fills index 2. An id outside the
        // range is skipped, as it would index past the arrays.
        if (player.id < 1 || player.id > QueltoAudioState::numPlayers)
            continue;
        const auto p = static_cast<size_t>(player.id - 1);
        state.playerSlotActive[p] = true;
        state.layerColors[p] = PlayerManager::colourOf(player.color);
        // Each input slot is written, so a player with one assigned input gets its code in slot 0
        // and `none` in the rest. Inputs beyond `numInputSlots` are ignored.
        for (size_t slot = 0; slot < QueltoAudioState::numInputSlots; ++slot)
            state.playerInputCodes[p][slot] = slot < player.assignedInputs.size()
                                                  ? InputCode::fromInputId(player.assignedInputs[slot])
                                                  : InputCode::none;
    }
}

void applySettings(const StudioScene& scene, QueltoAudioState& state, bool hosted)
{
    state.metronomeEnabled = scene.metronome;
    state.quantiseEnabled = scene.quantize;
    state.rootNote = scene.rootNote;
    state.scaleIndex = scene.scaleIndex;
    state.pumpDepth = scene.pumpDepth;
    // The standalone application starts with the gate closed and the multiplier at 0; a plug-in
    // starts open at full level.
    state.fadeGateClosed = !hosted;
    state.fadeMultiplier = hosted ? 1.0f : 0.0f;
    state.eightChannelMode = hosted || scene.eightChannelMode;
    state.autoSelectNewLayers = scene.autoSelectNewLayers;
    state.autoDrumConsolidateEnabled = scene.autoDrumConsolidateEnabled;
    state.autoBassConsolidateEnabled = scene.autoBassConsolidateEnabled;
    // From here on, numbers that the engine limits are brought to the nearest bound, so a scene
    // file edited by hand cannot push them out of range.
    state.drumConsolidateThreshold =
        juce::jlimit(StudioScene::minConsolidateThreshold, StudioScene::maxConsolidateThreshold,
                     scene.drumConsolidateThreshold);
    state.bassConsolidateThreshold =
        juce::jlimit(StudioScene::minConsolidateThreshold, StudioScene::maxConsolidateThreshold,
                     scene.bassConsolidateThreshold);
    state.keyRoot = juce::jlimit(0, StudioScene::lastKeyRoot, scene.keyRoot);
    state.keyScale = juce::jlimit(0, StudioScene::lastKeyScale, scene.keyScale);
    state.midiRoutingMode = scene.midiRoutingMode > 0 ? 1 : 0;
    state.midiChannelDrums =
        juce::jlimit(StudioScene::firstMidiChannel, StudioScene::lastMidiChannel, scene.midiChannelDrums);
    state.midiChannelSynth =
        juce::jlimit(StudioScene::firstMidiChannel, StudioScene::lastMidiChannel, scene.midiChannelSynth);
    state.midiChannelBass =
        juce::jlimit(StudioScene::firstMidiChannel, StudioScene::lastMidiChannel, scene.midiChannelBass);
    // Any text other than "timestretch" selects mode 0, and the table below writes mode 0 back as
    // "pitch". An unknown text therefore becomes "pitch" once the state is written to the scene.
    state.playbackMode = scene.playbackMode == "timestretch" ? timeStretchMode : 0;
    state.vstWindowWidth = scene.vstWindowWidth;
    state.vstWindowHeight = scene.vstWindowHeight;
}

// The settings that go back from the state into a scene, by the scene's JSON key.
using State = QueltoAudioState;
using Scene = StudioScene;
// One row of the way back. The key has to match the one `StudioScene::toJson` uses: with a
// misspelt key both snapshots lack the value, compare equal, and `writeChangedSettings` never
// writes the setting.
struct Setting
{
    const char* key;
    void (*write)(const State&, Scene&);
    bool standaloneOnly = false; // a plug-in forces it on, which must not replace the scene's own choice
};
// A setting that should survive a restart needs a row here as well as an assignment in
// `applySettings`. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const Setting settings[] = {
    {"metronome", [](const State& s, Scene& c) { c.metronome = s.metronomeEnabled; }},
    {"quantize", [](const State& s, Scene& c) { c.quantize = s.quantiseEnabled; }},
    {"rootNote", [](const State& s, Scene& c) { c.rootNote = s.rootNote; }},
    {"scaleIndex", [](const State& s, Scene& c) { c.scaleIndex = s.scaleIndex; }},
    {"eightChannelMode", [](const State& s, Scene& c) { c.eightChannelMode = s.eightChannelMode; }, true},
    {"autoSelectNewLayers", [](const State& s, Scene& c) { c.autoSelectNewLayers = s.autoSelectNewLayers; }},
    {"autoDrumConsolidateEnabled",
     [](const State& s, Scene& c) { c.autoDrumConsolidateEnabled = s.autoDrumConsolidateEnabled; }},
    {"drumConsolidateThreshold",
     [](const State& s, Scene& c) { c.drumConsolidateThreshold = s.drumConsolidateThreshold; }},
    {"autoBassConsolidateEnabled",
     [](const State& s, Scene& c) { c.autoBassConsolidateEnabled = s.autoBassConsolidateEnabled; }},
    {"bassConsolidateThreshold",
     [](const State& s, Scene& c) { c.bassConsolidateThreshold = s.bassConsolidateThreshold; }},
    {"pumpDepth", [](const State& s, Scene& c) { c.pumpDepth = s.pumpDepth; }},
    {"keyRoot", [](const State& s, Scene& c) { c.keyRoot = s.keyRoot; }},
    {"keyScale", [](const State& s, Scene& c) { c.keyScale = s.keyScale; }},
    {"midiRoutingMode", [](const State& s, Scene& c) { c.midiRoutingMode = s.midiRoutingMode; }},
    {"midiChannelDrums", [](const State& s, Scene& c) { c.midiChannelDrums = s.midiChannelDrums; }},
    {"midiChannelSynth", [](const State& s, Scene& c) { c.midiChannelSynth = s.midiChannelSynth; }},
    {"midiChannelBass", [](const State& s, Scene& c) { c.midiChannelBass = s.midiChannelBass; }},
    {"playbackMode",
     [](const State& s, Scene& c) {
         c.playbackMode = s.playbackMode == timeStretchMode ? "timestretch" : "pitch";
     }},
    {"vstWindowWidth", [](const State& s, Scene& c) { c.vstWindowWidth = s.vstWindowWidth; }},
    {"vstWindowHeight", [](const State& s, Scene& c) { c.vstWindowHeight = s.vstWindowHeight; }},
};
} // namespace

void applySceneToState(const StudioScene& scene, QueltoAudioState& state, bool hosted)
{
    applySettings(scene, state, hosted);
    applyPlayers(scene, state);
}

// Fields of the scene without a row in the table, its players among them, are left as they are.
void writeStateToScene(const QueltoAudioState& state, StudioScene& scene, bool hosted)
{
    for (const auto& setting : settings)
        if (!(hosted && setting.standaloneOnly))
            setting.write(state, scene);
}

// Starts from a default scene, so whatever the table does not write shows the defaults, including
// the eight-channel choice of a hosted instance.
juce::var settingsOf(const QueltoAudioState& state, bool hosted)
{
    StudioScene scene;
    writeStateToScene(state, scene, hosted);
    return scene.toJson();
}

// `taken` must come from `settingsOf` with the same `hosted` value. If the metronome was off in
// `taken` and is on now, only that field is written, and the scene keeps its own root note and the
// rest.
void writeChangedSettings(const QueltoAudioState& state, const juce::var& taken, StudioScene& scene,
                          bool hosted)
{
    const auto now = settingsOf(state, hosted);
    // Values are compared as JSON text, so both sides pass through the same formatting. A setting
    // changed and then changed back counts as unchanged.
    for (const auto& setting : settings)
        if (!(hosted && setting.standaloneOnly) &&
            juce::JSON::toString(now[setting.key]) != juce::JSON::toString(taken[setting.key]))
            setting.write(state, scene);
}
} // namespace quelto::scene_state
