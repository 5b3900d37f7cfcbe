#include "server/CommandDispatcher.h"

#include "server/ClientText.h"
#include "server/JsonNumbers.h"
#include "server/WebSocketServer.h"

#include <string_view>
#include <unordered_map>

namespace quelto::websocket
{
namespace
{
using S = WebSocketServer;
using C = WebCommand;
// Invokes one command's slot; false when no binding filled it.
using Handler = bool (*)(S&, const C&);

template <typename Slot, typename... Args>
bool call(Slot& slot, Args&&... args)
{
    if (!slot)
        return false;
    slot(std::forward<Args>(args)...);
    return true;
}

// Commands that name no player act for player 1, or for player 0 (the master) where the table says so.
int player(const C& c)
{
    return c.playerId == -1 ? 1 : c.playerId;
}
int playerOrZero(const C& c)
{
    return c.playerId == -1 ? 0 : c.playerId;
}
int integerValue(const C& c)
{
    return json::saturatingInt(c.value);
}
uint8_t layerMask(const C& c)
{
    return (uint8_t)(c.index & 0xff);
}
int division(const C& c)
{
    return c.division >= 0 && c.division <= 3 ? c.division : 0;
}
const std::string& jamKey(const C& c)
{
    return c.jamId.empty() ? c.name : c.jamId;
}

const std::unordered_map<std::string_view, Handler>& commandTable()
{
    static const std::unordered_map<std::string_view, Handler> table{
        {"PLAY_PAUSE", [](S& s, const C&) { return call(s.onPlayPause); }},
        {"SET_BPM", [](S& s, const C& c) { return call(s.onSetBpm, c.bpm); }},
        {"SET_PLAYBACK_MODE", [](S& s, const C& c) { return call(s.onSetPlaybackMode, c.mode); }},
        {"NEW_RIFF", [](S& s, const C& c) { return call(s.onNewRiff, player(c)); }},
        {"FX_PAD", [](S& s, const C& c) { return call(s.onFxPad, c.index, c.active, c.x, c.y, player(c)); }},
        {"SET_VOLUME", [](S& s, const C& c) { return call(s.onSetVolume, c.channel, c.value); }},
        {"MUTE_CHANNEL", [](S& s, const C& c) { return call(s.onMuteChannel, c.channel, c.enabled); }},
        {"SOLO_CHANNEL", [](S& s, const C& c) { return call(s.onSoloChannel, c.channel, c.enabled); }},
        {"PERF_HIGH_PASS", [](S& s, const C& c) { return call(s.onPerfHighPass, c.enabled); }},
        {"PERF_LOW_PASS", [](S& s, const C& c) { return call(s.onPerfLowPass, c.enabled); }},
        {"PERF_REVERSE", [](S& s, const C& c) { return call(s.onPerfReverse, c.enabled); }},
        {"PERF_REPEAT", [](S& s, const C& c) { return call(s.onPerfRepeat, division(c)); }},
        {"DUCK_CHANNEL", [](S& s, const C& c) { return call(s.onDuckChannel, c.channel, c.enabled); }},
        {"CHANNEL_REVERSE", [](S& s, const C& c) { return call(s.onChannelReverse, c.channel, c.enabled); }},
        {"DRUM_TRIGGER", [](S& s, const C& c) { return call(s.onDrumTrigger, c.channel, c.value); }},
        {"DRUM_ARP_HOLD", [](S& s, const C& c) { return call(s.onDrumArpHold, c.channel, c.value); }},
        {"DRUM_ARP_RELEASE", [](S& s, const C& c) { return call(s.onDrumArpRelease, c.channel); }},
        {"DRUM_RANDOMIZE", [](S& s, const C&) { return call(s.onDrumRandomize); }},
        {"DRUM_UNDO", [](S& s, const C&) { return call(s.onDrumUndo); }},
        {"DRUM_REDO", [](S& s, const C&) { return call(s.onDrumRedo); }},
        {"DRUM_PRESET", [](S& s, const C& c) { return call(s.onDrumPreset, c.name); }},
        {"DRUM_SET_SAMPLE", [](S& s, const C& c) { return call(s.onDrumSetSample, c.channel, c.index); }},
        {"MULTI_LOAD", [](S& s, const C& c) { return call(s.onMultiLoad, c.mode, c.name); }},
        {"MULTI_NOTE_ON", [](S& s, const C& c) { return call(s.onMultiNoteOn, c.mode, c.channel, c.value); }},
        {"MULTI_NOTE_OFF", [](S& s, const C& c) { return call(s.onMultiNoteOff, c.mode, c.channel); }},
        {"MULTI_SET_FILTER",
         [](S& s, const C& c) { return call(s.onMultiSetFilter, c.mode, c.index, c.value); }},
        {"MULTI_SET_ENV", [](S& s, const C& c) { return call(s.onMultiSetEnv, c.mode, c.index, c.value); }},
        {"DUCK_SET", [](S& s, const C& c) { return call(s.onDuckSet, c.index, c.value); }},
        {"ARP_SET", [](S& s, const C& c) { return call(s.onArpSet, c.index, c.value); }},
        {"SET_GAIN", [](S& s, const C& c) { return call(s.onSetGain, c.index, c.value, player(c)); }},
        {"SET_MONITOR", [](S& s, const C& c) { return call(s.onSetMonitor, c.enabled, player(c)); }},
        {"SET_REVERB_SIZE", [](S& s, const C& c) { return call(s.onSetReverbSize, c.value); }},
        {"SET_REVERB_MIX", [](S& s, const C& c) { return call(s.onSetReverbMix, c.value); }},
        {"SET_QUANTIZE", [](S& s, const C& c) { return call(s.onSetQuantize, c.enabled); }},
        {"SET_METRONOME", [](S& s, const C& c) { return call(s.onSetMetronome, c.enabled); }},
        {"SET_METRONOME_LEVEL", [](S& s, const C& c) { return call(s.onSetMetronomeLevel, c.value); }},
        {"SET_PUMP_DEPTH", [](S& s, const C& c) { return call(s.onSetPumpDepth, c.value); }},
        {"SET_KEY", [](S& s, const C& c) { return call(s.onSetKey, c.key); }},
        {"SET_SCALE", [](S& s, const C& c) { return call(s.onSetScale, c.scale); }},
        {"SET_MIDI_ROUTING_MODE",
         [](S& s, const C& c) { return call(s.onSetMidiRoutingMode, integerValue(c)); }},
        {"SET_MIDI_CHANNEL",
         [](S& s, const C& c) { return call(s.onSetMidiChannel, c.mode, integerValue(c)); }},
        {"SET_UI_FOCUS", [](S& s, const C& c) { return call(s.onSetUiFocus, c.mode); }},
        {"LOAD_RIFF", [](S& s, const C& c) { return call(s.onLoadRiff, c.riffId); }},
        {"DELETE_RIFF", [](S& s, const C& c) { return call(s.onDeleteRiff, c.riffId); }},
        {"EXPORT_RIFF", [](S& s, const C& c) { return call(s.onExportRiff, c.riffId, c.duration); }},
        {"EXPORT_ALS", [](S& s, const C& c) { return call(s.onExportAls, c.riffIds); }},
        {"OPEN_EXPORT_FOLDER", [](S& s, const C& c) { return call(s.onOpenExportFolder, c.path); }},
        {"OPEN_EXTERNAL_URL", [](S& s, const C& c) { return call(s.onOpenExternalUrl, c.path); }},
        {"TRIGGER_UPDATE", [](S& s, const C& c) { return call(s.onTriggerUpdate, c.path); }},
        {"DOWNLOAD_SOUND_PACK", [](S& s, const C&) { return call(s.onDownloadSoundPack); }},
        {"COMMIT_MIX", [](S& s, const C&) { return call(s.onCommitMix); }},
        {"CONSOLIDATE_MIX",
         [](S& s, const C& c) { return call(s.onConsolidateMix, layerMask(c), player(c)); }},
        {"TOGGLE_LAYER_LOCK", [](S& s, const C& c) { return call(s.onToggleLayerLock, c.index, player(c)); }},
        {"set_loop_length", [](S& s, const C& c) { return call(s.onSetLoopLength, c.index, c.length); }},
        {"SET_TAB", [](S& s, const C& c) { return call(s.onSetTab, c.tab, player(c)); }},
        {"MOD_KNOB", [](S& s, const C& c) { return call(s.onModKnob, c.index, c.value, player(c)); }},
        {"MOD_RESET", [](S& s, const C&) { return call(s.onModReset); }},
        {"MOD_SAVE", [](S& s, const C&) { return call(s.onModSave); }},
        {"SET_INPUT_MODE", [](S& s, const C& c) { return call(s.onSetInputMode, c.inputMode); }},
        {"PANIC", [](S& s, const C&) { return call(s.onPanic); }},
        {"SET_SAMPLE_RATE", [](S& s, const C& c) { return call(s.onSetSampleRate, c.sampleRate); }},
        {"SET_BUFFER_SIZE", [](S& s, const C& c) { return call(s.onSetBufferSize, c.bufferSize); }},
        {"SET_INPUT_DEVICE", [](S& s, const C& c) { return call(s.onSetInputDevice, c.deviceName); }},
        {"SET_OUTPUT_DEVICE", [](S& s, const C& c) { return call(s.onSetOutputDevice, c.deviceName); }},
        {"SET_MIDI_INPUT_ENABLED",
         [](S& s, const C& c) { return call(s.onSetMidiInputEnabled, c.identifier, c.enabled); }},
        {"SET_EIGHT_CHANNEL_MODE", [](S& s, const C& c) { return call(s.onSetEightChannelMode, c.enabled); }},
        {"SET_AUTO_SELECT_NEW_LAYERS",
         [](S& s, const C& c) { return call(s.onSetAutoSelectNewLayers, c.enabled); }},
        {"SET_AUTO_DRUM_CONSOLIDATE",
         [](S& s, const C& c) { return call(s.onSetAutoDrumConsolidate, c.enabled); }},
        {"SET_DRUM_CONSOLIDATE_THRESHOLD",
         [](S& s, const C& c) { return call(s.onSetDrumConsolidateThreshold, integerValue(c)); }},
        {"SET_AUTO_BASS_CONSOLIDATE",
         [](S& s, const C& c) { return call(s.onSetAutoBassConsolidate, c.enabled); }},
        {"SET_BASS_CONSOLIDATE_THRESHOLD",
         [](S& s, const C& c) { return call(s.onSetBassConsolidateThreshold, integerValue(c)); }},
        {"SET_FX_ALGORITHM",
         [](S& s, const C& c) { return call(s.onSetFxAlgorithm, c.effect, integerValue(c), player(c)); }},
        {"STOP_TRANSPORT_AND_CLEAR", [](S& s, const C&) { return call(s.onStopTransportAndClear); }},
        {"SET_RECORD_FIRST_LOOP_MODE",
         [](S& s, const C& c) { return call(s.onSetRecordFirstLoopMode, c.enabled, player(c)); }},
        {"SET_FIRST_LOOP_LATENCY",
         [](S& s, const C& c) { return call(s.onSetFirstLoopLatency, integerValue(c)); }},
        {"TOGGLE_LINK", [](S& s, const C& c) { return call(s.onToggleLink, c.enabled); }},
        {"SET_AUTO_LEVEL_ENABLED", [](S& s, const C& c) { return call(s.onSetAutoLevelEnabled, c.enabled); }},
        {"SET_HISTORY_FX_ARMED", [](S& s, const C& c) { return call(s.onSetHistoryFxArmed, c.enabled); }},
        {"SET_LEVEL_RIDER_ENABLED",
         [](S& s, const C& c) { return call(s.onSetLevelRiderEnabled, c.enabled, playerOrZero(c)); }},
        {"SET_SOFT_CLIPPER_ENABLED",
         [](S& s, const C& c) { return call(s.onSetSoftClipperEnabled, c.enabled, playerOrZero(c)); }},
        {"SET_LEVEL_RIDER_TARGET",
         [](S& s, const C& c) { return call(s.onSetLevelRiderTarget, c.value, playerOrZero(c)); }},
        {"SET_LEVEL_RIDER_SPEED",
         [](S& s, const C& c) { return call(s.onSetLevelRiderSpeed, c.value, playerOrZero(c)); }},
        {"SET_INPUT_FX_STATE",
         [](S& s, const C& c) { return call(s.onSetInputFxState, c.effect, c.active, c.x, c.y, player(c)); }},
        {"SET_INPUT_FX_PARAM",
         [](S& s, const C& c) { return call(s.onSetInputFxParam, c.effect, c.param, c.value, player(c)); }},
        {"SET_DRUM_FX_STATE", [](S& s, const C& c) { return call(s.onSetDrumFxState, c.active, player(c)); }},
        {"SET_DRUM_FX_PARAM",
         [](S& s, const C& c) { return call(s.onSetDrumFxParam, c.param, c.value, player(c)); }},
        {"SAVE_INPUT_FX_PARAMS", [](S& s, const C& c) { return call(s.onSaveInputFxParams, c.playerId); }},
        {"PLAYER_CONNECTED", [](S& s, const C& c) { return call(s.onPlayerConnected, player(c)); }},
        {"CREATE_JAM", [](S& s, const C& c) { return call(s.onCreateJam, c.name, c.emoji); }},
        {"RENAME_JAM", [](S& s, const C& c) { return call(s.onRenameJam, c.jamId, c.name); }},
        {"TRASH_JAM", [](S& s, const C& c) { return call(s.onTrashJam, c.jamId); }},
        {"RESTORE_JAM", [](S& s, const C& c) { return call(s.onRestoreJam, c.jamId); }},
        {"UPDATE_JAM_EMOJI", [](S& s, const C& c) { return call(s.onUpdateJamEmoji, c.jamId, c.emoji); }},
        {"ADD_PLAYER", [](S& s, const C& c) { return call(s.onAddPlayer, c.color, c.emoji); }},
        {"REMOVE_PLAYER", [](S& s, const C& c) { return call(s.onRemovePlayer, c.playerId); }},
        {"UPDATE_PLAYER_COLOR",
         [](S& s, const C& c) { return call(s.onUpdatePlayerColor, c.playerId, c.color); }},
        {"UPDATE_PLAYER_EMOJI",
         [](S& s, const C& c) { return call(s.onUpdatePlayerEmoji, c.playerId, c.emoji); }},
        {"UPDATE_PLAYER_INPUT",
         [](S& s, const C& c) { return call(s.onUpdatePlayerInput, c.playerId, c.tabName); }},
        {"UPDATE_PLAYER_INPUTS",
         [](S& s, const C& c) { return call(s.onUpdatePlayerInputs, c.playerId, c.inputs); }},
        {"RESET_PLAYERS", [](S& s, const C&) { return call(s.onResetPlayers); }},
        {"UPDATE_PLAYER_NAME",
         [](S& s, const C& c) { return call(s.onUpdatePlayerName, c.playerId, c.name); }},
        {"SET_BEATS_PER_BAR",
         [](S& s, const C& c) { return call(s.onSetBeatsPerBar, player(c), integerValue(c)); }},
        {"SET_NUDGE", [](S& s, const C& c) { return call(s.onSetNudge, player(c), c.value); }},
        {"LOAD_JAM", [](S& s, const C& c) { return call(s.onLoadJam, jamKey(c)); }},
        {"LOAD_SCENE", [](S& s, const C& c) { return call(s.onLoadScene, jamKey(c)); }},
        {"SAVE_SCENE", [](S& s, const C& c) { return call(s.onSaveScene, jamKey(c)); }},
        {"DELETE_SCENE", [](S& s, const C& c) { return call(s.onDeleteScene, jamKey(c)); }},
        {"LEAVE_JAM", [](S& s, const C&) { return call(s.onLeaveJam); }},
        {"SET_THEME_COLOR", [](S& s, const C& c) { return call(s.onSetThemeColor, c.color); }},
        {"LAYER_SELECT", [](S& s, const C& c) { return call(s.onLayerSelect, layerMask(c), player(c)); }},
    };
    return table;
}

bool isInstrumentTarget(const std::string& mode)
{
    return mode == "synth" || mode == "bass";
}
} // namespace

void dispatchCommand(WebSocketServer& server, const WebCommand& command)
{
    if (command.type.starts_with("MULTI_") && !isInstrumentTarget(command.mode))
        return;
    const auto& table = commandTable();
    const auto row = table.find(command.type);
    if (row != table.end() && row->second(server, command))
        return;
    server.clientLog.log("Unknown command: " + typeForLog(command.type));
    server.broadcastError(1200, "ERR_UNKNOWN_COMMAND", juce::String(command.reqId));
}

int numDispatchedCommandTypes()
{
    return (int)commandTable().size();
}
} // namespace quelto::websocket
