/*
 * Fills the server's setter slots, so that requests from clients change the engine, the shared
 * state, the active scene and the standalone audio device. A setting that is written here to the
 * scene goes into the state first, and a forced broadcast comes last so that clients are told the
 * finished result. Making a blank riff, panic, recording the first loop and changing the device
 * are posted as tasks, while simpler settings are applied within the call. Tables of member
 * pointers let similar settings share one handler.
 */
#include "bindings/Values.h"
#include "bindings/WebSocketController.h"

#include "capture/SessionController.h"
#include "core/QueltoAudioState.h"
#include "core/scene/StudioScene.h"
#include "engine/QueltoAudioEngine.h"
#include "server/WebSocketServer.h"

#include <array>
#include <string_view>

using namespace quelto::bindings;

namespace
{
constexpr int maxFirstLoopLatencyMs = 1000;
constexpr int deviceChannels = 256;

// Changes one key of the active scene and saves it whole.
void writeThrough(const std::function<void(quelto::StudioScene&)>& change)
{
    quelto::StudioScene::changeActiveScene([&change](quelto::StudioScene& scene) {
        change(scene);
        return true;
    });
}

// Ties the name a client sends to the atomic in the shared state and the field in the scene that
// hold the same channel. Both are pointers to members, so another target needs only another row in
// the table.
struct MidiChannelTarget
{
    std::string_view name;
    std::atomic<int> QueltoAudioState::*field;
    int quelto::StudioScene::*sceneKey;
};
constexpr std::array midiChannelTargets{
    MidiChannelTarget{"drums", &QueltoAudioState::midiChannelDrums, &quelto::StudioScene::midiChannelDrums},
    MidiChannelTarget{"synth", &QueltoAudioState::midiChannelSynth, &quelto::StudioScene::midiChannelSynth},
    MidiChannelTarget{"bass", &QueltoAudioState::midiChannelBass, &quelto::StudioScene::midiChannelBass},
};

struct FocusTarget
{
    std::string_view name;
    int focus;
};
// Both "synth" and "synths" lead to 2. Names are compared exactly, so a different case doesn't
// match.
constexpr std::array focusTargets{FocusTarget{"drums", 1}, FocusTarget{"synth", 2}, FocusTarget{"synths", 2},
                                  FocusTarget{"bass", 3}};

// Drum or bass consolidation: the state's switch and threshold, their scene keys, the controller's switch.
struct Consolidation
{
    std::atomic<bool> QueltoAudioState::*enabled;
    std::atomic<int> QueltoAudioState::*threshold;
    bool quelto::StudioScene::*sceneEnabled;
    int quelto::StudioScene::*sceneThreshold;
    void (SessionController::*setEnabled)(bool);
};
// These two tables must have static storage, because the handlers made by bindConsolidation keep
// references to them for as long as the server holds the slots.
const Consolidation drumConsolidation{
    &QueltoAudioState::autoDrumConsolidateEnabled, &QueltoAudioState::drumConsolidateThreshold,
    &quelto::StudioScene::autoDrumConsolidateEnabled, &quelto::StudioScene::drumConsolidateThreshold,
    &SessionController::setDrumConsolidateEnabled};
const Consolidation bassConsolidation{
    &QueltoAudioState::autoBassConsolidateEnabled, &QueltoAudioState::bassConsolidateThreshold,
    &quelto::StudioScene::autoBassConsolidateEnabled, &quelto::StudioScene::bassConsolidateThreshold,
    &SessionController::setBassConsolidateEnabled};

// One change to the standalone device's setup, applied as if the user had chosen it. The device manager
// closes the running device before it tries the new setup, so a setup it cannot open (a name that names no
// device) would leave the instrument silent and its histories standing still: the old setup is opened
// again instead.
void changeDeviceSetup(const std::function<void(juce::AudioDeviceManager::AudioDeviceSetup&)>& change)
{
    // In a host there is no device manager, and the request is ignored.
    if (gStandaloneDeviceManager == nullptr)
        return;
    // The whole setup is kept, not just the changed field, because a refused change has to bring
    // back the rate, size, names and channels together.
    const auto before = gStandaloneDeviceManager->getAudioDeviceSetup();
    auto setup = before;
    change(setup);
    // An empty string means that the device opened; anything else is the reason it didn't.
    const auto error = gStandaloneDeviceManager->setAudioDeviceSetup(setup, true);
    if (error.isEmpty())
        return;
    juce::Logger::writeToLog("[Standalone] Audio device setup refused (" + error +
                             "): the device stays as it was");
    gStandaloneDeviceManager->setAudioDeviceSetup(before, true);
}
} // namespace

void WebSocketController::registerEngineCallbacks()
{
    auto& s = server;
    // Returns the controller as it is at the time of the call, which may be null, so each handler
    // checks it before use.
    const auto sessionController = [this] { return parts.sessionController(); };
    const auto forced = [this] { server.forceBroadcast(); };

    // --- Transport and tempo
    // The editor's header shows whatever the transport then does.
    s.onPlayPause = [this] { parts.engine.togglePlayPause(); };
    s.onSetBpm = [this](double bpm) {
        // A tempo of zero or less is dropped, not raised to the minimum. A positive tempo outside
        // the range is clamped to the nearer limit.
        if (!usable(bpm) || bpm <= 0.0)
            return;
        parts.engine.setBpm(clampTo(bpm, minimumBpm, maximumBpm));
    };
    s.onSetPlaybackMode = [this, forced](const std::string& mode) {
        // Only the exact word "timestretch" gives 1; any other text gives 0.
        parts.state.playbackMode.store(mode == "timestretch" ? 1 : 0);
        forced();
    };
    s.onToggleLink = [this, forced](bool on) {
        parts.engine.toggleLink(on);
        forced();
    };
    s.onStopTransportAndClear = [this, sessionController, forced] {
        // One task holds all the steps, so the stop can't run before the blank riff is made, and
        // the broadcast shows the state after both.
        post([this, sessionController, forced] {
            // The blank riff first: making it may start the transport, which must end stopped and armed.
            if (auto* controller = sessionController())
                controller->createNewBlankRiff();
            parts.engine.stopTransportAndClear();
            forced();
        });
    };
    s.onSetRecordFirstLoopMode = [this, sessionController, forced](bool on, int player) {
        post([this, sessionController, forced, on, player] {
            // Only arming starts a blank riff; disarming leaves the current one in place. The riff
            // is made before the mode is set, so the mode is the last word on the transport.
            if (auto* controller = sessionController(); controller != nullptr && on)
                controller->createNewBlankRiff();
            parts.engine.setRecordFirstLoopMode(on, player);
            forced();
        });
    };
    s.onSetFirstLoopLatency = [this, forced](int ms) {
        // A request for -5 ms is stored as 0 and one for 1500 ms as 1000.
        parts.state.firstLoopLatencyMs.store(clampTo(ms, 0, maxFirstLoopLatencyMs));
        forced();
    };
    s.onPanic = [this, sessionController, forced] {
        post([sessionController, forced] {
            if (auto* controller = sessionController())
                controller->panic();
            forced();
        });
    };

    // --- Levels, click and pump
    s.onSetAutoLevelEnabled = [this, forced](bool on) {
        parts.engine.setAutoLevelEnabled(on);
        forced();
    };
    s.onSetHistoryFxArmed = [this, forced](bool on) {
        parts.state.historyFxArmed.store(on);
        forced();
    };
    s.onSetLevelRiderEnabled = [this, forced](bool on, int player) {
        parts.engine.setLevelRiderEnabled(on, player);
        forced();
    };
    s.onSetSoftClipperEnabled = [this, forced](bool on, int player) {
        parts.engine.setSoftClipperEnabled(on, player);
        forced();
    };
    // An unusable number is dropped whole, so the last good target stays in force. The same holds
    // for the speed, the metronome level and the pump depth below.
    s.onSetLevelRiderTarget = [this](float dB, int player) {
        if (usable(dB))
            parts.engine.setLevelRiderTarget(dB, player);
    };
    s.onSetLevelRiderSpeed = [this](float speed, int player) {
        if (usable(speed))
            parts.engine.setLevelRiderSpeed(speed, player);
    };
    s.onSetQuantize = [this](bool on) { parts.engine.setQuantize(on); };
    s.onSetMetronome = [this](bool on) { parts.engine.setMetronome(on); };
    s.onSetMetronomeLevel = [this](float level) {
        if (usable(level))
            parts.engine.setMetronomeLevel(level);
    };
    s.onSetPumpDepth = [this](float depth) {
        if (usable(depth))
            parts.engine.setPumpDepth(depth);
    };

    // --- Key, scale, MIDI and focus
    s.onSetKey = [this, forced](int key) {
        parts.engine.setKey(key);
        // State and scene receive the same clamped root, so a saved scene stays within 0 to
        // lastKeyRoot and agrees with what clients are shown.
        const int root = clampTo(key, 0, quelto::StudioScene::lastKeyRoot);
        parts.state.keyRoot.store(root);
        writeThrough([root](auto& scene) { scene.keyRoot = root; });
        forced();
    };
    s.onSetScale = [this, forced](int scale) {
        parts.engine.setScale(scale);
        const int kept = clampTo(scale, 0, quelto::StudioScene::lastKeyScale);
        parts.state.keyScale.store(kept);
        writeThrough([kept](auto& scene) { scene.keyScale = kept; });
        forced();
    };
    s.onSetMidiRoutingMode = [this, forced](int value) {
        // There are two modes, and any number is folded into them: 7 becomes 1, and -1 becomes 0.
        const int mode = value > 0 ? 1 : 0;
        parts.state.midiRoutingMode.store(mode);
        writeThrough([mode](auto& scene) { scene.midiRoutingMode = mode; });
        forced();
    };
    s.onSetMidiChannel = [this, forced](const std::string& target, int channel) {
        const int kept =
            clampTo(channel, quelto::StudioScene::firstMidiChannel, quelto::StudioScene::lastMidiChannel);
        // A target that isn't in the table falls out of the loop with nothing stored, nothing
        // saved and no broadcast.
        for (const auto& entry : midiChannelTargets)
        {
            if (entry.name != target)
                continue;
            (parts.state.*entry.field).store(kept);
            writeThrough([&entry, kept](auto& scene) { scene.*entry.sceneKey = kept; });
            forced();
            return;
        }
    };
    s.onSetUiFocus = [this](const std::string& target) {
        // Remains 0 when no entry matches, so an unknown name replaces the previous focus instead
        // of leaving it.
        int focus = 0;
        for (const auto& entry : focusTargets)
            if (entry.name == target)
                focus = entry.focus;
        parts.state.uiFocusTarget.store(focus);
    };

    // --- Player view
    s.onSetTab = [sessionController](int tab, int player) {
        if (auto* controller = sessionController())
            controller->setTab(tab, player);
    };
    s.onSetInputMode = [sessionController](int mode) {
        if (auto* controller = sessionController())
            controller->setInputMode(mode);
    };

    // --- Scene-backed settings
    s.onSetEightChannelMode = [this, forced](bool on) {
        parts.engine.setEightChannelMode(on);
        forced();
    };
    s.onSetAutoSelectNewLayers = [this, forced](bool on) {
        parts.engine.setAutoSelectNewLayers(on);
        forced();
    };
    // Binds the switch and the threshold of one kind, so that drums and bass follow the same
    // steps. onEnabled and onThreshold refer to the server's own slots, which are assigned here.
    // The stored handlers outlive this call and refer to kind, so a temporary must not be passed
    // for it.
    const auto bindConsolidation = [this, sessionController, forced](const Consolidation& kind,
                                                                     std::function<void(bool)>& onEnabled,
                                                                     std::function<void(int)>& onThreshold) {
        onEnabled = [this, sessionController, forced, &kind](bool on) {
            (parts.state.*kind.enabled).store(on);
            // Without a session controller the switch is still kept in the state and the scene.
            if (auto* controller = sessionController())
                (controller->*kind.setEnabled)(on);
            writeThrough([on, &kind](auto& scene) { scene.*kind.sceneEnabled = on; });
            forced();
        };
        onThreshold = [this, forced, &kind](int value) {
            // The limits come from the scene class, so the running value and the saved one obey
            // the same range.
            const int kept = clampTo(value, quelto::StudioScene::minConsolidateThreshold,
                                     quelto::StudioScene::maxConsolidateThreshold);
            (parts.state.*kind.threshold).store(kept);
            writeThrough([kept, &kind](auto& scene) { scene.*kind.sceneThreshold = kept; });
            forced();
        };
    };
    bindConsolidation(drumConsolidation, s.onSetAutoDrumConsolidate, s.onSetDrumConsolidateThreshold);
    bindConsolidation(bassConsolidation, s.onSetAutoBassConsolidate, s.onSetBassConsolidateThreshold);
    s.onSetThemeColor = [this, forced](const std::string& colour) {
        parts.engine.setThemeColor(colour); // an unreadable colour throws; the dispatcher logs it
        forced();
    };

    // --- The standalone application's audio device
    s.onSetSampleRate = [this](double rate) {
        // Checked before posting, so a bad rate never causes the running device to be closed and
        // opened again.
        if (usable(rate) && rate > 0.0)
            post([rate] { changeDeviceSetup([rate](auto& setup) { setup.sampleRate = rate; }); });
    };
    s.onSetBufferSize = [this](int size) {
        // The device manager reads a size of 0 or less as "the device's default": a change no one asked for.
        if (size > 0)
            post([size] { changeDeviceSetup([size](auto& setup) { setup.bufferSize = size; }); });
    };
    s.onSetInputDevice = [this](const std::string& name) {
        // The task may run after this call has returned, so it takes its own copy of the name. The
        // inner lambda can refer to that copy, because changeDeviceSetup finishes before the task
        // ends.
        post([name] {
            changeDeviceSetup([&name](auto& setup) {
                // A juce::String built directly from a char pointer expects plain ASCII; fromUTF8
                // keeps accented and other non-Latin device names intact, so that they match the
                // manager's list.
                setup.inputDeviceName = juce::String::fromUTF8(name.c_str());
                // With this flag set the manager would pick the channels itself and ignore the
                // mask below.
                setup.useDefaultInputChannels = false;
                // Asks for channels 0 to 255, so that a selection left from the previous device
                // doesn't limit the new one.
                setup.inputChannels.setRange(0, deviceChannels, true);
            });
        });
    };
    s.onSetOutputDevice = [this](const std::string& name) {
        post([name] {
            changeDeviceSetup([&name](auto& setup) {
                setup.outputDeviceName = juce::String::fromUTF8(name.c_str());
                setup.useDefaultOutputChannels = false;
                // As for the input, the mask counts only because the default flag is off.
                setup.outputChannels.setRange(0, deviceChannels, true);
            });
        });
    };

    // --- First loop: the getter and the two slots run on the server's threads and only read or post.
    s.getCapturePosition = [this](int player) -> uint64_t {
        if (player > lastPlayer)
            return 0; // no such buffer
        // Turns a player's number into a buffer index: player 3 reads buffer 2. A number below
        // firstPlayer is taken as firstPlayer, which keeps the index from going below that
        // player's buffer.
        const int index = std::max(player, firstPlayer) - 1;
        // A slot without a player holds no history, whatever its clock says.
        if (!parts.state.playerSlotActive[size_t(index)].load())
            return 0;
        return parts.engine.getPlayerRetro(index).getTotalWritten();
    };
    s.onStartFirstLoopRecord = [this, sessionController, forced](int player, uint64_t anchor, double stamp) {
        // Refused before anything is posted, so a player number that is too high causes no
        // broadcast either.
        if (player > lastPlayer)
            return;
        // The anchor and stamp are copied as they arrived, so a delay before the task runs doesn't
        // alter the position that the controller is given.
        post([sessionController, forced, player, anchor, stamp] {
            if (auto* controller = sessionController())
                controller->startFirstLoopRecord(player, anchor, stamp);
            forced();
        });
    };
    s.onStopFirstLoopRecord = [this, sessionController, forced](int player, uint64_t anchor, double stamp) {
        if (player > lastPlayer)
            return;
        // Posted in the same way as the start. The broadcast follows even without a controller, so
        // the clients get the current state in either case.
        post([sessionController, forced, player, anchor, stamp] {
            if (auto* controller = sessionController())
                controller->stopFirstLoopRecord(player, anchor, stamp);
            forced();
        });
    };
}
