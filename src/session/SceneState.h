#pragma once

#include "core/QueltoAudioState.h"
#include "core/scene/StudioScene.h"

// The settings that an instance takes from the active scene when it starts and gives back when it closes.
// Message thread.
namespace quelto::scene_state
{
// Settings and players into the state, clamped to what the engine accepts, before the engine is first
// prepared (which gives the active players their histories). A plug-in always runs in eight-channel mode.
// It also closes the standalone application's fade gate, which opening a jam fades in: only at start-up.
void applySceneToState(const StudioScene& scene, QueltoAudioState& state, bool hosted);
// The settings back into the scene. A hosted instance keeps the scene's own eight-channel choice, which its
// forced mode must not replace.
void writeStateToScene(const QueltoAudioState& state, StudioScene& scene, bool hosted);
// The settings as the state holds them now, in the scene's JSON form.
juce::var settingsOf(const QueltoAudioState& state, bool hosted);
// Writes into the scene only the settings that changed since `taken` (an earlier `settingsOf`). A scene
// made active while the instrument runs does not give the state its settings, so only what was changed
// while it was active is its own.
void writeChangedSettings(const QueltoAudioState& state, const juce::var& taken, StudioScene& scene,
                          bool hosted);
} // namespace quelto::scene_state
