#include "session/SceneState.h"

#include "session/PlayerManager.h"

namespace quelto::scene_state
{
namespace
{
constexpr int minConsolidateThreshold = 2;
constexpr int maxConsolidateThreshold = 6;
constexpr int lastKeyRoot = 11;
constexpr int lastKeyScale = 17;
constexpr int firstMidiChannel = 1;
constexpr int lastMidiChannel = 16;
constexpr int timeStretchMode = 1;

void applyPlayers(const StudioScene& scene, QueltoAudioState& state)
{
    for (auto& player : scene.players)
    {
        if (player.id < 1 || player.id > QueltoAudioState::numPlayers)
            continue;
        const auto p = static_cast<size_t>(player.id - 1);
        state.playerSlotActive[p] = true;
        state.layerColors[p] = PlayerManager::colourOf(player.color);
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
    state.fadeGateClosed = !hosted;
    state.fadeMultiplier = hosted ? 1.0f : 0.0f;
    state.eightChannelMode = hosted || scene.eightChannelMode;
    state.autoSelectNewLayers = scene.autoSelectNewLayers;
    state.autoDrumConsolidateEnabled = scene.autoDrumConsolidateEnabled;
    state.autoBassConsolidateEnabled = scene.autoBassConsolidateEnabled;
    state.drumConsolidateThreshold =
        juce::jlimit(minConsolidateThreshold, maxConsolidateThreshold, scene.drumConsolidateThreshold);
    state.bassConsolidateThreshold =
        juce::jlimit(minConsolidateThreshold, maxConsolidateThreshold, scene.bassConsolidateThreshold);
    state.keyRoot = juce::jlimit(0, lastKeyRoot, scene.keyRoot);
    state.keyScale = juce::jlimit(0, lastKeyScale, scene.keyScale);
    state.midiRoutingMode = scene.midiRoutingMode > 0 ? 1 : 0;
    state.midiChannelDrums = juce::jlimit(firstMidiChannel, lastMidiChannel, scene.midiChannelDrums);
    state.midiChannelSynth = juce::jlimit(firstMidiChannel, lastMidiChannel, scene.midiChannelSynth);
    state.midiChannelBass = juce::jlimit(firstMidiChannel, lastMidiChannel, scene.midiChannelBass);
    state.playbackMode = scene.playbackMode == "timestretch" ? timeStretchMode : 0;
    state.vstWindowWidth = scene.vstWindowWidth;
    state.vstWindowHeight = scene.vstWindowHeight;
}
} // namespace

void applySceneToState(const StudioScene& scene, QueltoAudioState& state, bool hosted)
{
    applySettings(scene, state, hosted);
    applyPlayers(scene, state);
}

void writeStateToScene(const QueltoAudioState& state, StudioScene& scene, bool hosted)
{
    scene.metronome = state.metronomeEnabled;
    scene.quantize = state.quantiseEnabled;
    scene.rootNote = state.rootNote;
    scene.scaleIndex = state.scaleIndex;
    if (!hosted)
        scene.eightChannelMode = state.eightChannelMode;
    scene.autoSelectNewLayers = state.autoSelectNewLayers;
    scene.autoDrumConsolidateEnabled = state.autoDrumConsolidateEnabled;
    scene.drumConsolidateThreshold = state.drumConsolidateThreshold;
    scene.autoBassConsolidateEnabled = state.autoBassConsolidateEnabled;
    scene.bassConsolidateThreshold = state.bassConsolidateThreshold;
    scene.pumpDepth = state.pumpDepth;
    scene.keyRoot = state.keyRoot;
    scene.keyScale = state.keyScale;
    scene.midiRoutingMode = state.midiRoutingMode;
    scene.midiChannelDrums = state.midiChannelDrums;
    scene.midiChannelSynth = state.midiChannelSynth;
    scene.midiChannelBass = state.midiChannelBass;
    scene.playbackMode = state.playbackMode == timeStretchMode ? "timestretch" : "pitch";
    scene.vstWindowWidth = state.vstWindowWidth;
    scene.vstWindowHeight = state.vstWindowHeight;
}
} // namespace quelto::scene_state
