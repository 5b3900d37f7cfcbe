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
} // namespace quelto::scene_state
