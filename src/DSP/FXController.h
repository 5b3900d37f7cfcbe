#pragma once

#include "core/QueltoAudioState.h"

#include <juce_core/juce_core.h>

#include <string>

namespace quelto::dsp
{
enum class ReverbAlgorithm : int
{
    Standard = 0,
    CloudSeed = 1,
    Shimmer = 2,
};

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

    // The factory defaults: the user's saved defaults file when it reads within 250 ms and parses, else
    // the embedded ones (`embeddedJson`), applied to all six players.
    void loadFactoryDefaults();
    void loadFactoryDefaults(const juce::String& embeddedJson);
    // The defaults built into the plug-in.
    static juce::String embeddedFactoryDefaults();
    // The user's defaults file that replaces the embedded defaults.
    static juce::File userDefaultsFile();

    static int recordIndexOf(int player) noexcept { return std::clamp(player - 1, 0, 5); }

private:
    QueltoAudioState* state;
};
} // namespace quelto::dsp
