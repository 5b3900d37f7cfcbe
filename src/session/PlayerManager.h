#pragma once

#include "core/QueltoAudioState.h"
#include "core/scene/StudioScene.h"

#include <juce_core/juce_core.h>

#include <vector>

// What the player manager needs of the player state controller: the audio slot of a player number 1..6 is
// prepared (its retrospective buffer made) before the player is marked active, and freed when it goes.
// Message thread.
class PlayerSlots
{
public:
    virtual ~PlayerSlots() = default;
    virtual void preparePlayerSlot(int playerId) = 0;
    virtual void resetPlayer(int playerId) = 0; // ignores numbers outside 1..6
};

// The player commands of the clients, on the players of the active studio scene: each loads the scene,
// changes it, saves it, and then writes the player's audio slot into the shared state where the sound
// changes. Message thread only.
class PlayerManager
{
public:
    PlayerManager(QueltoAudioState& state, PlayerSlots& playerStateController);

    void addPlayer(const juce::String& color, const juce::String& emoji);
    void removePlayer(int id);
    void updatePlayerName(int id, const juce::String& name);
    void updatePlayerEmoji(int id, const juce::String& emoji);
    void updatePlayerBeatsPerBar(int id, int beatsPerBar);
    void updatePlayerNudgePct(int id, float nudgePct);
    void updatePlayerInput(int id, const juce::String& inputId);
    void updatePlayerInputs(int id, const std::vector<juce::String>& inputIds);
    // Rewrites the audio slots of all six players from the scene, preparing the slots that become active.
    void applyScenePlayersToAudioState();
    void resetPlayersToOne();

    // ARGB of a "#RRGGBB" colour, opaque.
    static uint32_t colourOf(const juce::String& color);
    // Writes the four input slots of a player from its assigned inputs ("disabled_" ones switched off).
    static void writeInputs(QueltoAudioState& state, int id, const std::vector<juce::String>& inputs);

private:
    QueltoAudioState& state;
    PlayerSlots& slots;
};
