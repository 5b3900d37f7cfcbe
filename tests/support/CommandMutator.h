#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <set>
#include <string>
#include <vector>

// Commands for the fuzz runs: a seeded source of valid and mutated commands of every type, and the files a
// run may find written afterwards.
namespace quelto::test
{
// Every command the dispatcher knows, except the two that hand a URL or folder to the desktop.
inline const char* const commandTypes[] = {"ADD_PLAYER",
                                           "ARP_SET",
                                           "CHANNEL_REVERSE",
                                           "COMMIT_MIX",
                                           "CONSOLIDATE_MIX",
                                           "CREATE_JAM",
                                           "DELETE_RIFF",
                                           "DELETE_SCENE",
                                           "DOWNLOAD_SOUND_PACK",
                                           "DRUM_ARP_HOLD",
                                           "DRUM_ARP_RELEASE",
                                           "DRUM_PRESET",
                                           "DRUM_RANDOMIZE",
                                           "DRUM_REDO",
                                           "DRUM_SET_SAMPLE",
                                           "DRUM_TRIGGER",
                                           "DRUM_UNDO",
                                           "DUCK_CHANNEL",
                                           "DUCK_SET",
                                           "EXPORT_ALS",
                                           "EXPORT_RIFF",
                                           "FX_PAD",
                                           "LAYER_SELECT",
                                           "LEAVE_JAM",
                                           "LOAD_JAM",
                                           "LOAD_RIFF",
                                           "LOAD_SCENE",
                                           "MOD_KNOB",
                                           "MOD_RESET",
                                           "MOD_SAVE",
                                           "MULTI_LOAD",
                                           "MULTI_NOTE_OFF",
                                           "MULTI_NOTE_ON",
                                           "MULTI_SET_ENV",
                                           "MULTI_SET_FILTER",
                                           "MUTE_CHANNEL",
                                           "NEW_RIFF",
                                           "PANIC",
                                           "PERF_HIGH_PASS",
                                           "PERF_LOW_PASS",
                                           "PERF_REPEAT",
                                           "PERF_REVERSE",
                                           "PLAYER_CONNECTED",
                                           "PLAY_PAUSE",
                                           "REMOVE_PLAYER",
                                           "RENAME_JAM",
                                           "RESET_PLAYERS",
                                           "RESTORE_JAM",
                                           "SAVE_INPUT_FX_PARAMS",
                                           "SAVE_SCENE",
                                           "SET_AUTO_BASS_CONSOLIDATE",
                                           "SET_AUTO_DRUM_CONSOLIDATE",
                                           "SET_AUTO_LEVEL_ENABLED",
                                           "SET_AUTO_SELECT_NEW_LAYERS",
                                           "SET_BASS_CONSOLIDATE_THRESHOLD",
                                           "SET_BEATS_PER_BAR",
                                           "SET_BPM",
                                           "SET_BUFFER_SIZE",
                                           "SET_DRUM_CONSOLIDATE_THRESHOLD",
                                           "SET_DRUM_FX_PARAM",
                                           "SET_DRUM_FX_STATE",
                                           "SET_EIGHT_CHANNEL_MODE",
                                           "SET_FIRST_LOOP_LATENCY",
                                           "SET_FX_ALGORITHM",
                                           "SET_GAIN",
                                           "SET_HISTORY_FX_ARMED",
                                           "SET_INPUT_DEVICE",
                                           "SET_INPUT_FX_PARAM",
                                           "SET_INPUT_FX_STATE",
                                           "SET_INPUT_MODE",
                                           "SET_KEY",
                                           "SET_LEVEL_RIDER_ENABLED",
                                           "SET_LEVEL_RIDER_SPEED",
                                           "SET_LEVEL_RIDER_TARGET",
                                           "SET_METRONOME",
                                           "SET_METRONOME_LEVEL",
                                           "SET_MIDI_CHANNEL",
                                           "SET_MIDI_INPUT_ENABLED",
                                           "SET_MIDI_ROUTING_MODE",
                                           "SET_MONITOR",
                                           "SET_NUDGE",
                                           "SET_OUTPUT_DEVICE",
                                           "SET_PLAYBACK_MODE",
                                           "SET_PUMP_DEPTH",
                                           "SET_QUANTIZE",
                                           "SET_RECORD_FIRST_LOOP_MODE",
                                           "SET_REVERB_MIX",
                                           "SET_REVERB_SIZE",
                                           "SET_SAMPLE_RATE",
                                           "SET_SCALE",
                                           "SET_SOFT_CLIPPER_ENABLED",
                                           "SET_TAB",
                                           "SET_THEME_COLOR",
                                           "SET_UI_FOCUS",
                                           "SET_VOLUME",
                                           "SOLO_CHANNEL",
                                           "STOP_TRANSPORT_AND_CLEAR",
                                           "TOGGLE_LAYER_LOCK",
                                           "TOGGLE_LINK",
                                           "TRASH_JAM",
                                           "TRIGGER_UPDATE",
                                           "UPDATE_JAM_EMOJI",
                                           "UPDATE_PLAYER_COLOR",
                                           "UPDATE_PLAYER_EMOJI",
                                           "UPDATE_PLAYER_INPUT",
                                           "UPDATE_PLAYER_INPUTS",
                                           "UPDATE_PLAYER_NAME",
                                           "TRIGGER_SECTION",
                                           "START_FIRST_LOOP_RECORD",
                                           "STOP_FIRST_LOOP_RECORD",
                                           "GET_NETWORK_ADDRESS",
                                           "GET_AUDIO_DEVICE_INFO",
                                           "GET_RIFF_PAGE",
                                           "GET_RIFF_PEAKS"};

// The fields commands carry, so that a mutated command still reaches the handler's checks.
inline const char* const fieldNames[] = {
    "playerId", "bpm",     "value", "bars",     "layer",   "slot",  "riffId",  "id",
    "name",     "jamId",   "note",  "velocity", "enabled", "state", "param",   "index",
    "channel",  "mode",    "x",     "y",        "offset",  "count", "riffIds", "emoji",
    "color",    "sceneId", "level", "amount",   "key",     "scale", "reqId",   "inputs"};

class Mutator
{
public:
    explicit Mutator(uint32_t seed) : random(seed) {}

    int upTo(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::string value()
    {
        switch (upTo(16))
        {
        case 0:
            return "1e308";
        case 1:
            return "-1e308";
        case 2:
            return "1e999"; // parses as infinity
        case 3:
            return "NaN";
        case 4:
            return "-0";
        case 5:
            return "null";
        case 6:
            return "true";
        case 7:
            return "\"" + std::string(size_t(upTo(20000)), char('a' + upTo(26))) + "\"";
        case 8:
            return "\"../../../../etc/x\\u0000\\n%s\"";
        case 9:
            return "\"\xf0\x9f\x8e\xb8\xff\xfe\"";
        case 10:
            return "[" + value() + "," + value() + "]";
        case 11:
            return "{\"a\":" + value() + "}";
        case 12:
            return std::to_string(upTo(20) - 5);
        case 13:
            return std::to_string(double(upTo(100000)) / 7.0);
        case 14:
            return "\"" + juce::Uuid().toString().toStdString() + "\"";
        default:
            return std::to_string(int64_t(1) << 62);
        }
    }

    std::string command()
    {
        std::string text =
            "{\"type\":\"" + std::string(commandTypes[upTo(int(std::size(commandTypes)))]) + "\"";
        const int fields = upTo(6);
        for (int i = 0; i < fields; ++i)
            text += ",\"" + std::string(fieldNames[upTo(int(std::size(fieldNames)))]) + "\":" + value();
        text += "}";
        if (upTo(12) == 0)
            text.resize(size_t(upTo(int(text.size())) + 1)); // truncated JSON
        return text;
    }

private:
    std::mt19937 random;
};

// Every file below `home`, as paths relative to it.
inline std::set<juce::String> filesUnder(const juce::File& home)
{
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(home, true, "*", juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
        paths.insert(entry.getFile().getRelativePathFrom(home));
    return paths;
}

// The files below `home` that are not in `before` and lie outside the instrument's documents and logs, or
// that are named after a JSON object.
inline std::vector<juce::String> strayFilesUnder(const juce::File& home, const std::set<juce::String>& before)
{
    std::vector<juce::String> stray;
    for (const auto& path : filesUnder(home))
        if (before.count(path) == 0 &&
            (!(path.startsWith("Documents/Quelto/") || path.startsWith("Library/Logs/Quelto/")) ||
             path.contains("Object 0x")))
            stray.push_back(path);
    return stray;
}
} // namespace quelto::test
