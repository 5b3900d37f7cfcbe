/*
 * Turns the live meters and waveforms into one JSON text. buildTelemetryJson reads the player and
 * master levels straight from the audio state and asks the getter slots for duck meters, layer
 * levels and waveforms, with small helpers shaping the parts. Optional getters are tested before
 * they are called, so a slot that is not filled costs its own field or entries and not the whole
 * message.
 */
#include "state/Telemetry.h"

#include "core/QueltoAudioState.h"
#include "server/ServerCallbacks.h"
#include "state/Json.h"

namespace quelto::state
{
namespace
{
using json::Object;
using Levels = QueltoAudioState::PerInputSlot<float>;

// An inactive player's meters may hold old values; they are published as silence.
juce::var playerLevels(const QueltoAudioState& state, const Levels& levels, int player, bool onlyActive)
{
    const auto p = static_cast<size_t>(player);
    // Read once for the whole row, so a player who goes inactive midway cannot give a row that is
    // half live and half silent.
    const bool silent = onlyActive && !state.playerSlotActive[p].load();
    return json::arrayOf(QueltoAudioState::numInputSlots, [&](int slot) {
        return juce::var(silent ? 0.0 : static_cast<double>(levels[p][static_cast<size_t>(slot)].load()));
    });
}

juce::var allPlayerLevels(const QueltoAudioState& state, const Levels& levels)
{
    return json::arrayOf(QueltoAudioState::numPlayers,
                         [&](int player) { return playerLevels(state, levels, player, true); });
}

// `first` picks the pair: 0 reads levels 0 and 1, 2 reads levels 2 and 3.
juce::var masterPair(const QueltoAudioState& state, size_t first)
{
    return json::arrayOf(2, [&](int i) {
        return juce::var(static_cast<double>(state.masterLevels[first + static_cast<size_t>(i)].load()));
    });
}

juce::var duckMeters(const ServerCallbacks& server)
{
    const auto meters = server.getDuckMeters();
    // A list shorter than two entries reads as 0, so both keys are present whatever the getter
    // returns.
    const auto meter = [&](size_t i) { return i < meters.size() ? static_cast<double>(meters[i]) : 0.0; };
    return Object().add("bass", meter(0)).add("other", meter(1));
}

juce::var riffLevels(const ServerCallbacks& server)
{
    Object riffs;
    const auto addAll = [&](const std::vector<float>& levels, const char* prefix) {
        // Keys count from 1: index 0 of the bass levels becomes "riffBass1".
        for (size_t i = 0; i < levels.size(); ++i)
            riffs.add(juce::Identifier(prefix + juce::String(static_cast<int>(i) + 1)),
                      static_cast<double>(levels[i]));
    };
    if (server.getLayerLevels)
        addAll(server.getLayerLevels(), "riff");
    else if (server.getLayerVolumes)
        addAll(server.getLayerVolumes(), "riff"); // the mixer volumes stand in for levels
    if (server.getLayerBassLevels)
        addAll(server.getLayerBassLevels(), "riffBass");
    return riffs;
}

juce::var waveformSets(const std::vector<std::vector<std::vector<float>>>& sets)
{
    juce::Array<juce::var> out;
    for (const auto& set : sets)
        out.add(json::nested(set));
    return out;
}
} // namespace

std::string buildTelemetryJson(const ServerCallbacks& server, const QueltoAudioState& state)
{
    Object message;
    message.add("type", "telemetry")
        .add("inputs", playerLevels(state, state.inputLevels, 0, false))
        .add("allPlayerInputs", allPlayerLevels(state, state.inputLevels))
        .add("allPlayerInputsBass", allPlayerLevels(state, state.inputBassLevels))
        .add("master", masterPair(state, 0))
        .add("masterBass", masterPair(state, 2));
    if (server.getDuckMeters)
        message.add("duck", duckMeters(server));
    message.add("riffs", riffLevels(server)).add("playhead", state.playhead.load());
    if (server.getRetroWaveform)
        message.add("retroWaveform", json::nested(server.getRetroWaveform()));
    if (server.getAllPlayerRetroWaveforms)
        message.add("allPlayerRetroWaveforms", waveformSets(server.getAllPlayerRetroWaveforms()));
    if (server.getDrumRetroWaveforms)
        message.add("drumRetroWaveforms", waveformSets(server.getDrumRetroWaveforms()));
    return json::write(message);
}
} // namespace quelto::state
