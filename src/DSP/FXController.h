#pragma once

#include "core/QueltoAudioState.h"
#include "DSP/pads/MegaPads.h"

#include <juce_core/juce_core.h>

#include <string>

namespace quelto
{
struct PlayerProfile;
}

namespace quelto::dsp
{
// The effect parameter model: every player's input-effect settings, read and written by string keys and
// as JSON, over the atomics of the state record that the effect racks read each block.
//
// Message thread only. Player numbers are 1-based and clamped to 1..6; values are stored as given (the
// units clamp them where they are used), except reverb algorithms, which are clamped to 0..2.
class FXController
{
public:
    explicit FXController(QueltoAudioState& sharedState) : state(&sharedState) {}

    void setInputFxState(const std::string& effect, bool active, float x, float y, int player);
    void setParameter(const std::string& effect, const std::string& param, float value, int player);
    void setDrumFxState(int player, bool active);
    void setDrumFxParam(int player, const std::string& param, float value);
    float getParameter(const std::string& effect, const std::string& param, int player) const;

    // One player's settings (record 0..5) as a new object for a juce::var to own.
    juce::DynamicObject* buildFxParamsJson(int recordIndex, bool includeActive) const;
    void applyFxJson(const juce::var& json, int recordIndex);
    void resetAllPlayerFxActiveState();

    // Stores a player's settings: without active flags as the user's defaults file (which then replaces
    // the built-in defaults at the next start), with them in the player's profile of the active scene.
    // The player number is held to 1..6 first.
    void saveInputFxParams(int player);
    // Applies the settings stored in the active scene: of one player, or of every player that has some.
    void loadPlayerFxParams(int player);
    void loadAllPlayerFxParams();

    // The factory defaults: the user's saved defaults file when it reads within 250 ms and parses, else
    // the embedded ones (`embeddedJson`), applied to all six players.
    void loadFactoryDefaults();
    void loadFactoryDefaults(const juce::String& embeddedJson);
    // The defaults built into the plug-in.
    static juce::String embeddedFactoryDefaults();
    // The user's defaults file that replaces the embedded defaults.
    static juce::File userDefaultsFile();

    static int recordIndexOf(int player) noexcept { return std::clamp(player - 1, 0, 5); }

    // --- The mega pads. Changed under the control snapshot's writer lock (the player state controller and
    // the editor's grid).

    // Semitones of each pitch step: 0, 5, 7, 12, ... 48.
    static const std::array<float, 14> pitchIntervals;
    static constexpr int maxPitchStep = 13;
    // The transposition of a pitch step, with its sign.
    static float semitonesOfStep(int step) noexcept;
    // A press of "P-UP", "P-DN" or "P-RST" steps `pitchStep` (within -13..13) or zeroes it; true when the pad
    // is one of the three, which have no effect of their own to trigger.
    bool pressPitchPad(int pad) noexcept;

    // The snapshot the audio thread reads: the first four held pads and the pitch stages.
    FXControlState getControlState(const SlotParameterSet& parameters) const;

    MegaPadManager padManager;
    int pitchStep = 0;

private:
    void applyStoredFxParams(const PlayerProfile& profile);

    QueltoAudioState* state;
};
} // namespace quelto::dsp
