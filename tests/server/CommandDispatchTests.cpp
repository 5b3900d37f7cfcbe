/*
 * Sends JSON frames to a running server over a real WebSocket and checks which callback slot is
 * called and with what. RecordingServer fills the slots with recorders that turn a call into a
 * text such as "onSetVolume(3,2.5)", so a whole call is compared as one string. A test connects a
 * client, sends a frame, pumps the message thread until a call turns up and takes the list. The
 * later tests empty a slot, make slots throw or hold the message thread back, and then look at the
 * errors, the log and the backlog count.
 */
#include "ServerFixture.h"

#include "server/CommandDispatcher.h"
#include "support/LogCapture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// The overloads of this name turn one argument into the text shown in a recorded call. Strings are
// passed on bare, without quotes, which is why the expected calls have none either.
std::string text(const std::string& value)
{
    return value;
}
// Being no template, this overload wins over the arithmetic one below for a bool. Through that
// one, true would come out as 1 and the expected calls that say "true" would not match.
std::string text(bool value)
{
    return value ? "true" : "false";
}
// Numbers take the stream's default format of six significant digits for fractions, so 98.5 stays
// 98.5 and a double of 2 prints as 2. The unary plus promotes a char-sized integer to int, which
// would otherwise print as a character.
template <typename Number>
std::string text(Number value) requires std::is_arithmetic_v<Number>
{
    std::ostringstream out;
    out << +value;
    return out.str();
}
// Each element goes through the overload for its own type, and commas stand only between elements:
// three lengths give [8,4,2] and an empty list gives [].
template <typename Element>
std::string text(const std::vector<Element>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? "," : "") + text(values[i]);
    return out + "]";
}

// Every command slot filled with a recorder that writes "slot(arguments)" into one list.
class RecordingServer : public RunningServer
{
public:
    // The label given to each recorder is the slot's own name, and the expected calls repeat it
    // letter for letter. A new command needs a line here as well as a row in the table; without
    // the line its row waits out the two seconds and fails on an empty list.
    RecordingServer()
    {
        // Only player 2 has a position other than 0. The 4800 in an expected call therefore shows
        // that the position was asked for the player named in the frame and not for a default one.
        server.getCapturePosition = [](int player) { return player == 2 ? uint64_t{4800} : uint64_t{0}; };
        record(server.onPlayPause, "onPlayPause");
        record(server.onSetBpm, "onSetBpm");
        record(server.onSetPlaybackMode, "onSetPlaybackMode");
        record(server.onNewRiff, "onNewRiff");
        record(server.onFxPad, "onFxPad");
        record(server.onSetVolume, "onSetVolume");
        record(server.onMuteChannel, "onMuteChannel");
        record(server.onSoloChannel, "onSoloChannel");
        record(server.onPerfHighPass, "onPerfHighPass");
        record(server.onPerfLowPass, "onPerfLowPass");
        record(server.onPerfReverse, "onPerfReverse");
        record(server.onPerfRepeat, "onPerfRepeat");
        record(server.onDuckChannel, "onDuckChannel");
        record(server.onChannelReverse, "onChannelReverse");
        record(server.onDrumTrigger, "onDrumTrigger");
        record(server.onDrumArpHold, "onDrumArpHold");
        record(server.onDrumArpRelease, "onDrumArpRelease");
        record(server.onDrumRandomize, "onDrumRandomize");
        record(server.onDrumUndo, "onDrumUndo");
        record(server.onDrumRedo, "onDrumRedo");
        record(server.onDrumPreset, "onDrumPreset");
        record(server.onDrumSetSample, "onDrumSetSample");
        record(server.onMultiLoad, "onMultiLoad");
        record(server.onMultiNoteOn, "onMultiNoteOn");
        record(server.onMultiNoteOff, "onMultiNoteOff");
        record(server.onMultiSetFilter, "onMultiSetFilter");
        record(server.onMultiSetEnv, "onMultiSetEnv");
        record(server.onDuckSet, "onDuckSet");
        record(server.onArpSet, "onArpSet");
        record(server.onSetGain, "onSetGain");
        record(server.onSetMonitor, "onSetMonitor");
        record(server.onSetReverbSize, "onSetReverbSize");
        record(server.onSetReverbMix, "onSetReverbMix");
        record(server.onSetQuantize, "onSetQuantize");
        record(server.onSetMetronome, "onSetMetronome");
        record(server.onSetMetronomeLevel, "onSetMetronomeLevel");
        record(server.onSetPumpDepth, "onSetPumpDepth");
        record(server.onSetKey, "onSetKey");
        record(server.onSetScale, "onSetScale");
        record(server.onSetMidiRoutingMode, "onSetMidiRoutingMode");
        record(server.onSetMidiChannel, "onSetMidiChannel");
        record(server.onSetUiFocus, "onSetUiFocus");
        record(server.onSetLengths, "onSetLengths");
        record(server.onTriggerSection, "onTriggerSection");
        record(server.onLoadRiff, "onLoadRiff");
        record(server.onDeleteRiff, "onDeleteRiff");
        record(server.onExportRiff, "onExportRiff");
        record(server.onExportAls, "onExportAls");
        record(server.onOpenExportFolder, "onOpenExportFolder");
        record(server.onOpenExternalUrl, "onOpenExternalUrl");
        record(server.onTriggerUpdate, "onTriggerUpdate");
        record(server.onDownloadSoundPack, "onDownloadSoundPack");
        record(server.onCommitMix, "onCommitMix");
        record(server.onConsolidateMix, "onConsolidateMix");
        record(server.onToggleLayerLock, "onToggleLayerLock");
        record(server.onSetLoopLength, "onSetLoopLength");
        record(server.onSetTab, "onSetTab");
        record(server.onModKnob, "onModKnob");
        record(server.onModReset, "onModReset");
        record(server.onModSave, "onModSave");
        record(server.onSetInputMode, "onSetInputMode");
        record(server.onPanic, "onPanic");
        record(server.onSetSampleRate, "onSetSampleRate");
        record(server.onSetBufferSize, "onSetBufferSize");
        record(server.onSetInputDevice, "onSetInputDevice");
        record(server.onSetOutputDevice, "onSetOutputDevice");
        record(server.onSetMidiInputEnabled, "onSetMidiInputEnabled");
        record(server.onSetEightChannelMode, "onSetEightChannelMode");
        record(server.onSetAutoSelectNewLayers, "onSetAutoSelectNewLayers");
        record(server.onSetAutoDrumConsolidate, "onSetAutoDrumConsolidate");
        record(server.onSetDrumConsolidateThreshold, "onSetDrumConsolidateThreshold");
        record(server.onSetAutoBassConsolidate, "onSetAutoBassConsolidate");
        record(server.onSetBassConsolidateThreshold, "onSetBassConsolidateThreshold");
        record(server.onSetFxAlgorithm, "onSetFxAlgorithm");
        record(server.onStopTransportAndClear, "onStopTransportAndClear");
        record(server.onStartFirstLoopRecord, "onStartFirstLoopRecord");
        record(server.onStopFirstLoopRecord, "onStopFirstLoopRecord");
        record(server.onSetRecordFirstLoopMode, "onSetRecordFirstLoopMode");
        record(server.onSetFirstLoopLatency, "onSetFirstLoopLatency");
        record(server.onToggleLink, "onToggleLink");
        record(server.onSetAutoLevelEnabled, "onSetAutoLevelEnabled");
        record(server.onSetHistoryFxArmed, "onSetHistoryFxArmed");
        record(server.onSetLevelRiderEnabled, "onSetLevelRiderEnabled");
        record(server.onSetSoftClipperEnabled, "onSetSoftClipperEnabled");
        record(server.onSetLevelRiderTarget, "onSetLevelRiderTarget");
        record(server.onSetLevelRiderSpeed, "onSetLevelRiderSpeed");
        record(server.onSetInputFxState, "onSetInputFxState");
        record(server.onSetInputFxParam, "onSetInputFxParam");
        record(server.onSetDrumFxState, "onSetDrumFxState");
        record(server.onSetDrumFxParam, "onSetDrumFxParam");
        record(server.onSaveInputFxParams, "onSaveInputFxParams");
        record(server.onPlayerConnected, "onPlayerConnected");
        record(server.onCreateJam, "onCreateJam");
        record(server.onRenameJam, "onRenameJam");
        record(server.onTrashJam, "onTrashJam");
        record(server.onRestoreJam, "onRestoreJam");
        record(server.onUpdateJamEmoji, "onUpdateJamEmoji");
        record(server.onAddPlayer, "onAddPlayer");
        record(server.onRemovePlayer, "onRemovePlayer");
        record(server.onUpdatePlayerColor, "onUpdatePlayerColor");
        record(server.onUpdatePlayerEmoji, "onUpdatePlayerEmoji");
        record(server.onUpdatePlayerInput, "onUpdatePlayerInput");
        record(server.onUpdatePlayerInputs, "onUpdatePlayerInputs");
        record(server.onResetPlayers, "onResetPlayers");
        record(server.onUpdatePlayerName, "onUpdatePlayerName");
        record(server.onSetBeatsPerBar, "onSetBeatsPerBar");
        record(server.onSetNudge, "onSetNudge");
        record(server.onLoadJam, "onLoadJam");
        record(server.onLoadScene, "onLoadScene");
        record(server.onSaveScene, "onSaveScene");
        record(server.onDeleteScene, "onDeleteScene");
        record(server.onLeaveJam, "onLeaveJam");
        record(server.onSetThemeColor, "onSetThemeColor");
        record(server.onLayerSelect, "onLayerSelect");
    }

    // Takes the calls and leaves an empty list in one step under the lock, so a call recorded
    // meanwhile is kept for the next take and is neither lost nor seen twice.
    std::vector<std::string> takeCalls()
    {
        const std::lock_guard lock(callsMutex);
        return std::exchange(calls, {});
    }
    // Pumps the message thread until a call was recorded.
    std::vector<std::string> waitForCalls(int timeoutMs = 2000)
    {
        // Returns at the first recorded call, so a late second call from the same frame turns up
        // in the next wait and fails that one. Running out of time is no error here: the result is
        // then an empty list, which a test may also be waiting for.
        quelto::test::pumpMessagesUntil(
            [this] {
                // This lock is released when the condition returns, before takeCalls locks the
                // same mutex, which one thread may not lock twice.
                const std::lock_guard lock(callsMutex);
                return !calls.empty();
            },
            timeoutMs);
        return takeCalls();
    }

private:
    // The argument types are deduced from the slot's own signature, so one helper fits slots of
    // different shapes. The text shows each value after its conversion to the parameter type,
    // which is how a 2.5 that ends up in an int parameter is seen as 2.
    template <typename... Args>
    void record(std::function<void(Args...)>& slot, std::string name)
    {
        // The name is copied into the lambda because the parameter is gone when the slot is
        // called. The captured `this` ties the slot to this object's lifetime.
        slot = [this, name](Args... args) {
            std::string call = name + "(";
            ((call += text(args) + ","), ...);
            // Each argument was added with a comma after it, as in "onSetVolume(3,2.5,", so the
            // last comma goes before the bracket is closed. A call without arguments ends in "("
            // here and is left as it is.
            if (call.back() == ',')
                call.pop_back();
            // Held only while the finished text is stored. Recorders may run on the worker thread
            // while the test thread looks at the list.
            const std::lock_guard lock(callsMutex);
            calls.push_back(call + ")");
        };
    }

    std::mutex callsMutex;
    std::vector<std::string> calls;
};

// Every field set to a value of its own; the rows add or replace the keys that a command reads instead.
const char* const everyField =
    R"({"channel":3,"value":2.5,"enabled":true,"tab":2,"index":258,"x":0.25,"y":0.75,
    "active":true,"riffId":"r1","riffIds":["a","b"],"bars":4,"inputMode":1,"tabName":"mono_2","length":1.5,"key":7,
    "scale":3,"sampleRate":48000,"bufferSize":256,"deviceName":"dev","identifier":"midi1","jamId":"jam1",
    "name":"Name","color":"#FF0000","playerId":2,"inputs":["mono_1","stereo_3"],"effect":"delay","param":"mix",
    "emoji":"E","timestamp":1000,"reqId":"q1","duration":30,"division":2,"mode":"synth","bpm":98.5,"path":"/p"})";

// Starts from the full set of fields, lays the row's extra keys over it and returns the frame as
// text. As a frame carries far more keys than its command needs, a command that reads the wrong
// key tends to show another value: SET_VOLUME must pick channel 3 and value 2.5 from among all the
// others.
std::string frameFor(const std::string& type, const std::string& extraJson)
{
    auto json = juce::JSON::parse(everyField);
    auto* object = json.getDynamicObject();
    const auto extra = juce::JSON::parse(juce::String(extraJson));
    // An extra key replaces the one of the same name. For SET_MIDI_ROUTING_MODE the number 1 takes
    // the place of "synth" in "mode", and the row then expects 1. A null replaces a value too, as
    // in the row for DUCK_SET.
    for (const auto& property : extra.getDynamicObject()->getProperties())
        object->setProperty(property.name, property.value);
    // Set after the extra keys, so none of them can change the type under test.
    object->setProperty("type", juce::String(type));
    return juce::JSON::toString(json, true).toStdString();
}
} // namespace

// One frame per command type, sent over a real socket: each must reach its slot, once, with the fields the
// command takes, whether it runs on the worker thread or on the message thread.
TEST(CommandDispatch, EveryCommandTypeReachesItsSlotWithItsArguments)
{
    // The extra JSON has to be an object, {} at the least, because frameFor reads its properties
    // without checking for one.
    struct Row
    {
        const char* type;
        const char* extraJson;
        const char* expectedCall;
    };
    // The shared fields are picked to show conversions. Index 258 does not fit into eight bits:
    // FX_PAD passes it on whole, while LAYER_SELECT keeps 258 - 256 = 2. The value 2.5 stays a
    // fraction for SET_VOLUME but becomes 2 for SET_BEATS_PER_BAR. In SET_LENGTHS the text "2" is
    // read as the number 2. Type names are matched by case, and set_loop_length is the one in
    // lower case.
    const Row rows[] = {
        {"PLAY_PAUSE", R"({})", "onPlayPause()"},
        {"SET_BPM", R"({})", "onSetBpm(98.5)"},
        {"SET_PLAYBACK_MODE", R"({})", "onSetPlaybackMode(synth)"},
        {"NEW_RIFF", R"({})", "onNewRiff(2)"},
        {"FX_PAD", R"({})", "onFxPad(258,true,0.25,0.75,2)"},
        {"SET_VOLUME", R"({})", "onSetVolume(3,2.5)"},
        {"MUTE_CHANNEL", R"({})", "onMuteChannel(3,true)"},
        {"SOLO_CHANNEL", R"({})", "onSoloChannel(3,true)"},
        {"PERF_HIGH_PASS", R"({})", "onPerfHighPass(true)"},
        {"PERF_LOW_PASS", R"({})", "onPerfLowPass(true)"},
        {"PERF_REVERSE", R"({})", "onPerfReverse(true)"},
        {"PERF_REPEAT", R"({})", "onPerfRepeat(2)"},
        {"DUCK_CHANNEL", R"({})", "onDuckChannel(3,true)"},
        {"CHANNEL_REVERSE", R"({})", "onChannelReverse(3,true)"},
        {"DRUM_TRIGGER", R"({"slot":5,"velocity":0.5})", "onDrumTrigger(5,0.5)"},
        {"DRUM_ARP_HOLD", R"({"slot":6})", "onDrumArpHold(6,2.5)"},
        {"DRUM_ARP_RELEASE", R"({"slot":7})", "onDrumArpRelease(7)"},
        {"DRUM_RANDOMIZE", R"({})", "onDrumRandomize()"},
        {"DRUM_UNDO", R"({})", "onDrumUndo()"},
        {"DRUM_REDO", R"({})", "onDrumRedo()"},
        {"DRUM_PRESET", R"({})", "onDrumPreset(Name)"},
        {"DRUM_SET_SAMPLE", R"({"slot":9,"sampleIndex":11})", "onDrumSetSample(9,11)"},
        {"MULTI_LOAD", R"({"target":"bass","patchName":"Keys"})", "onMultiLoad(bass,Keys)"},
        {"MULTI_NOTE_ON", R"({"target":"synth","note":60,"velocity":0.5})", "onMultiNoteOn(synth,60,0.5)"},
        {"MULTI_NOTE_OFF", R"({"target":"synth","note":61})", "onMultiNoteOff(synth,61)"},
        {"MULTI_SET_FILTER", R"({"target":"bass","param":4,"value":0.125})",
         "onMultiSetFilter(bass,4,0.125)"},
        {"MULTI_SET_ENV", R"({"target":"synth","param":1,"value":0.75})", "onMultiSetEnv(synth,1,0.75)"},
        {"DUCK_SET", R"({"enabled":null,"attackMs":5})", "onDuckSet(0,0)"},
        {"ARP_SET", R"({"enabled":false})", "onArpSet(0,0)"},
        {"SET_GAIN", R"({})", "onSetGain(258,2.5,2)"},
        {"SET_MONITOR", R"({})", "onSetMonitor(true,2)"},
        {"SET_REVERB_SIZE", R"({})", "onSetReverbSize(2.5)"},
        {"SET_REVERB_MIX", R"({})", "onSetReverbMix(2.5)"},
        {"SET_QUANTIZE", R"({})", "onSetQuantize(true)"},
        {"SET_METRONOME", R"({})", "onSetMetronome(true)"},
        {"SET_METRONOME_LEVEL", R"({})", "onSetMetronomeLevel(2.5)"},
        {"SET_PUMP_DEPTH", R"({})", "onSetPumpDepth(2.5)"},
        {"SET_KEY", R"({})", "onSetKey(7)"},
        {"SET_SCALE", R"({})", "onSetScale(3)"},
        {"SET_MIDI_ROUTING_MODE", R"({"mode":1})", "onSetMidiRoutingMode(1)"},
        {"SET_MIDI_CHANNEL", R"({"target":"drums","channel":10})", "onSetMidiChannel(drums,10)"},
        {"SET_UI_FOCUS", R"({"target":"bass"})", "onSetUiFocus(bass)"},
        {"LOAD_RIFF", R"({})", "onLoadRiff(r1)"},
        {"DELETE_RIFF", R"({})", "onDeleteRiff(r1)"},
        {"EXPORT_RIFF", R"({})", "onExportRiff(r1,30)"},
        {"EXPORT_ALS", R"({})", "onExportAls([a,b])"},
        {"OPEN_EXPORT_FOLDER", R"({})", "onOpenExportFolder(/p)"},
        {"OPEN_EXTERNAL_URL", R"({})", "onOpenExternalUrl(/p)"},
        {"TRIGGER_UPDATE", R"({})", "onTriggerUpdate(/p)"},
        {"DOWNLOAD_SOUND_PACK", R"({})", "onDownloadSoundPack()"},
        {"COMMIT_MIX", R"({})", "onCommitMix()"},
        {"CONSOLIDATE_MIX", R"({})", "onConsolidateMix(2,2)"},
        {"TOGGLE_LAYER_LOCK", R"({})", "onToggleLayerLock(258,2)"},
        {"set_loop_length", R"({})", "onSetLoopLength(258,1.5)"},
        {"SET_TAB", R"({})", "onSetTab(2,2)"},
        {"MOD_KNOB", R"({})", "onModKnob(258,2.5,2)"},
        {"MOD_RESET", R"({})", "onModReset()"},
        {"MOD_SAVE", R"({})", "onModSave()"},
        {"SET_INPUT_MODE", R"({})", "onSetInputMode(1)"},
        {"PANIC", R"({})", "onPanic()"},
        {"SET_SAMPLE_RATE", R"({})", "onSetSampleRate(48000)"},
        {"SET_BUFFER_SIZE", R"({})", "onSetBufferSize(256)"},
        {"SET_INPUT_DEVICE", R"({})", "onSetInputDevice(dev)"},
        {"SET_OUTPUT_DEVICE", R"({})", "onSetOutputDevice(dev)"},
        {"SET_MIDI_INPUT_ENABLED", R"({})", "onSetMidiInputEnabled(midi1,true)"},
        {"SET_EIGHT_CHANNEL_MODE", R"({})", "onSetEightChannelMode(true)"},
        {"SET_AUTO_SELECT_NEW_LAYERS", R"({})", "onSetAutoSelectNewLayers(true)"},
        {"SET_AUTO_DRUM_CONSOLIDATE", R"({})", "onSetAutoDrumConsolidate(true)"},
        {"SET_DRUM_CONSOLIDATE_THRESHOLD", R"({})", "onSetDrumConsolidateThreshold(2)"},
        {"SET_AUTO_BASS_CONSOLIDATE", R"({})", "onSetAutoBassConsolidate(true)"},
        {"SET_BASS_CONSOLIDATE_THRESHOLD", R"({})", "onSetBassConsolidateThreshold(2)"},
        {"SET_FX_ALGORITHM", R"({})", "onSetFxAlgorithm(delay,2,2)"},
        {"STOP_TRANSPORT_AND_CLEAR", R"({})", "onStopTransportAndClear()"},
        {"SET_RECORD_FIRST_LOOP_MODE", R"({})", "onSetRecordFirstLoopMode(true,2)"},
        {"SET_FIRST_LOOP_LATENCY", R"({})", "onSetFirstLoopLatency(2)"},
        {"TOGGLE_LINK", R"({})", "onToggleLink(true)"},
        {"SET_AUTO_LEVEL_ENABLED", R"({})", "onSetAutoLevelEnabled(true)"},
        {"SET_HISTORY_FX_ARMED", R"({})", "onSetHistoryFxArmed(true)"},
        {"SET_LEVEL_RIDER_ENABLED", R"({})", "onSetLevelRiderEnabled(true,2)"},
        {"SET_SOFT_CLIPPER_ENABLED", R"({})", "onSetSoftClipperEnabled(true,2)"},
        {"SET_LEVEL_RIDER_TARGET", R"({})", "onSetLevelRiderTarget(2.5,2)"},
        {"SET_LEVEL_RIDER_SPEED", R"({})", "onSetLevelRiderSpeed(2.5,2)"},
        {"SET_INPUT_FX_STATE", R"({})", "onSetInputFxState(delay,true,0.25,0.75,2)"},
        {"SET_INPUT_FX_PARAM", R"({})", "onSetInputFxParam(delay,mix,2.5,2)"},
        {"SET_DRUM_FX_STATE", R"({})", "onSetDrumFxState(true,2)"},
        {"SET_DRUM_FX_PARAM", R"({})", "onSetDrumFxParam(mix,2.5,2)"},
        {"SAVE_INPUT_FX_PARAMS", R"({})", "onSaveInputFxParams(2)"},
        {"PLAYER_CONNECTED", R"({})", "onPlayerConnected(2)"},
        {"CREATE_JAM", R"({})", "onCreateJam(Name,E)"},
        {"RENAME_JAM", R"({})", "onRenameJam(jam1,Name)"},
        {"TRASH_JAM", R"({})", "onTrashJam(jam1)"},
        {"RESTORE_JAM", R"({})", "onRestoreJam(jam1)"},
        {"UPDATE_JAM_EMOJI", R"({})", "onUpdateJamEmoji(jam1,E)"},
        {"ADD_PLAYER", R"({})", "onAddPlayer(#FF0000,E)"},
        {"REMOVE_PLAYER", R"({})", "onRemovePlayer(2)"},
        {"UPDATE_PLAYER_COLOR", R"({})", "onUpdatePlayerColor(2,#FF0000)"},
        {"UPDATE_PLAYER_EMOJI", R"({})", "onUpdatePlayerEmoji(2,E)"},
        {"UPDATE_PLAYER_INPUT", R"({})", "onUpdatePlayerInput(2,mono_2)"},
        {"UPDATE_PLAYER_INPUTS", R"({})", "onUpdatePlayerInputs(2,[mono_1,stereo_3])"},
        {"RESET_PLAYERS", R"({})", "onResetPlayers()"},
        {"UPDATE_PLAYER_NAME", R"({})", "onUpdatePlayerName(2,Name)"},
        {"SET_BEATS_PER_BAR", R"({})", "onSetBeatsPerBar(2,2)"},
        {"SET_NUDGE", R"({})", "onSetNudge(2,2.5)"},
        {"LOAD_JAM", R"({})", "onLoadJam(jam1)"},
        {"LOAD_SCENE", R"({})", "onLoadScene(jam1)"},
        {"SAVE_SCENE", R"({})", "onSaveScene(jam1)"},
        {"DELETE_SCENE", R"({})", "onDeleteScene(jam1)"},
        {"LEAVE_JAM", R"({})", "onLeaveJam()"},
        {"SET_THEME_COLOR", R"({})", "onSetThemeColor(#FF0000)"},
        {"LAYER_SELECT", R"({})", "onLayerSelect(2,2)"},
        {"START_FIRST_LOOP_RECORD", R"({})", "onStartFirstLoopRecord(2,4800,1000)"},
        {"STOP_FIRST_LOOP_RECORD", R"({})", "onStopFirstLoopRecord(2,4800,1000)"},
        {"TRIGGER_SECTION", R"({})", "onTriggerSection(4,2,4800,1000)"},
        {"SET_LENGTHS", R"({"lengths":[8,4,"2"]})", "onSetLengths([8,4,2])"},
    };
    RecordingServer running;
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    // Waits for the first full state, so the client is fully taken in before the first command
    // goes out.
    ASSERT_TRUE(client.readUntil("STATE_FULL").has_value());

    // A set counts a type once even if it had two rows, so a doubled row can't make up for a
    // missing one in the count at the end.
    std::set<std::string> types;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.type);
        types.insert(row.type);
        client.sendFrame(frameFor(row.type, row.extraJson));
        // The whole list is compared, so a second call or a call to another slot fails the row as
        // well. The next frame goes out only after this wait, which keeps the calls of two rows
        // apart.
        EXPECT_EQ(running.waitForCalls(), std::vector<std::string>{row.expectedCall});
    }
    // Ties the table to the dispatcher: its own count is four lower than the number of types that
    // reach a slot here. A type added to the dispatcher without a row breaks the equality, and so
    // does a row for a type that it does not count.
    EXPECT_EQ((int)types.size(), quelto::websocket::numDispatchedCommandTypes() + 4);
}

// The frames here leave fields out or give odd values, and the expected calls record what takes
// their place. LOAD_SCENE prefers jamId and falls back on the name when jamId is empty. FX_PAD
// without a position gets 0.5 for x and y. TRIGGER_SECTION treats 0 bars as not given and takes 2
// from "value", and its missing timestamp becomes 0. SET_LENGTHS with a text instead of a list
// still calls its slot, with an empty list.
TEST(CommandDispatch, ConventionsForMissingPlayersNumbersAndNames)
{
    // The default for a missing player depends on the command: 1 for NEW_RIFF, 0 for
    // SET_SOFT_CLIPPER_ENABLED, which also reads "on", and -1 for REMOVE_PLAYER. Fractions are cut
    // toward zero, so 3.9 becomes 3 and -2.5 becomes -2. A number too large for an int is held at
    // the limit: 1e39 becomes 2147483647. PERF_REPEAT turns the divisions 7 and -1 into 0.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"type":"NEW_RIFF"})", "onNewRiff(1)"},
        {R"({"type":"SET_SOFT_CLIPPER_ENABLED","on":true})", "onSetSoftClipperEnabled(true,0)"},
        {R"({"type":"REMOVE_PLAYER"})", "onRemovePlayer(-1)"},
        {R"({"type":"PERF_REPEAT","division":7})", "onPerfRepeat(0)"},
        {R"({"type":"PERF_REPEAT","division":-1})", "onPerfRepeat(0)"},
        {R"({"type":"SET_BEATS_PER_BAR","value":3.9})", "onSetBeatsPerBar(1,3)"},
        {R"({"type":"SET_MIDI_CHANNEL","target":"bass","channel":-2.5})", "onSetMidiChannel(bass,-2)"},
        {R"({"type":"SET_FIRST_LOOP_LATENCY","value":1e39})", "onSetFirstLoopLatency(2147483647)"},
        {R"({"type":"LAYER_SELECT","index":258})", "onLayerSelect(2,1)"},
        {R"({"type":"LOAD_SCENE","jamId":"","name":"Studio"})", "onLoadScene(Studio)"},
        {R"({"type":"LOAD_SCENE","jamId":"s1","name":"Studio"})", "onLoadScene(s1)"},
        {R"({"type":"FX_PAD","index":4,"active":true})", "onFxPad(4,true,0.5,0.5,1)"},
        {R"({"type":"START_FIRST_LOOP_RECORD","timestamp":5})", "onStartFirstLoopRecord(1,0,5)"},
        {R"({"type":"TRIGGER_SECTION","bars":0,"value":2,"playerId":2})", "onTriggerSection(2,2,4800,0)"},
        {R"({"type":"SET_LENGTHS","lengths":"8"})", "onSetLengths([])"},
    };
    RecordingServer running;
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    for (const auto& [json, expected] : cases)
    {
        SCOPED_TRACE(json);
        client.sendFrame(json);
        EXPECT_EQ(running.waitForCalls(), std::vector<std::string>{expected});
    }
}

TEST(CommandDispatch, UnknownTypesAndEmptySlotsAreAnsweredToEveryClient)
{
    // Declared before the server, so it is destroyed after it and still there for what is logged
    // while the server shuts down.
    LogCapture log;
    RecordingServer running;
    // A known type whose slot is empty must be answered just like an unknown one, so MOD_RESET
    // heads the list of types below.
    running.server.onModReset = nullptr;
    WsTestClient sender, other;
    ASSERT_TRUE(sender.connect(3456));
    ASSERT_TRUE(other.connect(3456));
    // Both clients have their first state before a command is sent, so both are sure to be among
    // those that get the errors.
    ASSERT_TRUE(sender.readUntil("STATE_FULL").has_value());
    ASSERT_TRUE(other.readUntil("STATE_FULL").has_value());

    // SET_LOOP_LENGTH is unknown because the dispatcher knows that command only in lower case.
    for (const auto* type : {"MOD_RESET", "SET_LOOP_LENGTH", "NO_SUCH_COMMAND", "MULTI_UNKNOWN"})
    {
        SCOPED_TRACE(type);
        // The "mode" matters for MULTI_UNKNOWN: an instrument command that is not aimed at the
        // synth or the bass is dropped before its name could be reported, as the end of this test
        // shows.
        sender.sendFrame(std::string(R"({"type":")") + type + R"(","reqId":"r-7","mode":"synth"})");
        const auto logged = juce::String("[WebSocket] Unknown command: ") + type;
        // Pumping gives the message thread its turn while the test waits. The count must be 1, so
        // a type that was logged twice would fail.
        EXPECT_TRUE(quelto::test::pumpMessagesUntil([&] { return log.count(logged) == 1; }));
        // The error goes to the client that sent nothing as well, with the sender's reqId in it.
        for (auto* client : {&sender, &other})
        {
            const auto error = client->readUntil("\"ERROR\"");
            ASSERT_TRUE(error.has_value());
            const auto json = juce::JSON::parse(juce::String(*error));
            EXPECT_EQ((int)json["code"], 1200);
            EXPECT_EQ(json["msg"].toString(), "ERR_UNKNOWN_COMMAND");
            EXPECT_EQ(json["reqId"].toString(), "r-7");
        }
    }

    // An instrument command for anything but the synth or the bass is dropped without a word.
    sender.sendFrame(R"({"type":"MULTI_NOTE_ON","target":"drums","note":60})");
    sender.sendFrame(R"({"type":"MULTI_UNKNOWN","mode":"drums"})");
    // Here the time-out is the pass: 300 ms go by without a recorded call, and the list comes back
    // empty.
    EXPECT_TRUE(running.waitForCalls(300).empty());
    // Looking at one client is enough, since the errors above reached both.
    EXPECT_FALSE(other.readUntil("\"ERROR\"", 300).has_value());
}

// A slot that throws, whether a command's or a getter's, is logged; the client stays, and the next command
// runs.
TEST(CommandDispatch, AnExceptionFromASlotIsLoggedAndGoesNoFurther)
{
    LogCapture log;
    RecordingServer running;
    // One slot throws a standard exception, whose text goes into the log. The other throws a plain
    // int, which carries no text and is caught only by a handler for everything, so its log line
    // says "Unknown exception".
    running.server.onSetBpm = [](double) { throw std::runtime_error("no tempo today"); };
    running.server.onPlayPause = [] { throw 42; };
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    ASSERT_TRUE(client.readUntil("STATE_FULL").has_value());
    client.sendFrame(R"({"type":"SET_BPM","bpm":100})");
    client.sendFrame(R"({"type":"PLAY_PAUSE"})");
    client.sendFrame(R"({"type":"PANIC"})");
    // The three frames are sent without a pause. Once PANIC has been recorded, the two before it
    // have had their turn, so the log can be counted right away. The replaced slots record
    // nothing, which leaves a single call in the list.
    EXPECT_EQ(running.waitForCalls(), std::vector<std::string>{"onPanic()"});
    EXPECT_EQ(log.count("[WebSocket] Exception dispatching SET_BPM: no tempo today"), 1);
    EXPECT_EQ(log.count("[WebSocket] Unknown exception dispatching PLAY_PAUSE"), 1);

    // A getter that throws while a newcomer's state is built costs that newcomer its state only.
    running.server.getNetworkAddress = []() -> juce::String { throw std::runtime_error("no address"); };
    WsTestClient newcomer;
    ASSERT_TRUE(newcomer.connect(3456));
    EXPECT_TRUE(quelto::test::pumpMessagesUntil(
        [&] { return log.count("[WebSocket] Exception in handleWsReady: no address") == 1; }));
    // The newcomer connected but is not counted, as its state could not be built; the one that
    // remains is the first client.
    EXPECT_EQ(running.server.numClients(), 1);
    // The first client's connection must still carry commands after the failure on the other one.
    client.sendFrame(R"({"type":"PANIC"})");
    EXPECT_EQ(running.waitForCalls(), std::vector<std::string>{"onPanic()"});
}

TEST(CommandDispatch, ABacklogOfTheMessageThreadIsReportedOncePerEpisode)
{
    LogCapture log;
    RecordingServer running;
    WsTestClient client;
    ASSERT_TRUE(client.connect(3456));
    // The test does not pump messages here, so these commands reach the server but can't run, and
    // they pile up for the message thread.
    for (int i = 0; i < 40; ++i)
        client.sendFrame(R"({"type":"PLAY_PAUSE"})");
    // Sleeps rather than pumps, because pumping would run the commands and bring the count down
    // again. It waits at most 400 times 5 ms, which is two seconds; if the 40 are not reached by
    // then, the checks below decide.
    for (int i = 0; i < 400 && running.server.dispatchBacklog.load() < 40; ++i)
        juce::Thread::sleep(5);
    // The warning comes when the count first passes 32, so it names 33. The seven commands that
    // follow, up to 40, must not add a line of their own.
    EXPECT_EQ(log.count("[WebSocket] Message-thread dispatch backlog: 33 pending commands"), 1);
    // Without the number, the text fits a warning at any count, so this rules out a second one at
    // 34 or above. The colon keeps the line about the cleared backlog out.
    EXPECT_EQ(log.count("dispatch backlog:"), 1);

    // Only now does the message thread run what has piled up, which takes the count back to 0.
    ASSERT_TRUE(quelto::test::pumpMessagesUntil([&] { return running.server.dispatchBacklog.load() == 0; }));
    // The warning is only a report: none of the 40 commands was dropped or run twice.
    EXPECT_EQ(running.takeCalls().size(), 40u);
    // The end of the episode is logged once, when the backlog has gone, and not for each command
    // that ran.
    EXPECT_EQ(log.count("[WebSocket] Dispatch backlog cleared"), 1);
}
