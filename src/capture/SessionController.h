#pragma once

#include "analysis/AnalysisThread.h"
#include "capture/FirstLoopController.h"
#include "capture/InstrumentConsolidationController.h"
#include "capture/PlayerStateController.h"
#include "capture/RiffLifecycleController.h"
#include "capture/SessionCallbacks.h"
#include "session/export/ExportQueue.h"
#include "session/PlayerManager.h"

class QueltoAudioEngine;
class SessionManager;

// The one object behind which the riff lifecycle, first-loop and section capture, the player controls,
// player management, instrument consolidation and the two exports sit. Client commands, the host-state
// restore and the native editor call it; it forwards each call to the controller that owns the work, and at
// construction wires the callbacks between them and the capture hooks.
//
// Threads: message thread, except `setPad` (network threads). Built by the primary instance only; the
// referenced objects are owned by the processor and outlive it.
class SessionController
{
public:
    // --- Export reports, installed by the command bindings; called on the message thread.
    // A riff export has written its archive: the export folder, the display name and the archive.
    RiffExporter::Completion onRiffExported;
    // A Live-set export has reached a phase.
    AbletonSetExporter::Progress onAlsProgress;
    // An export could not be made; the text says which and why.
    std::function<void(const juce::String& message)> onExportFailed;

    SessionController(QueltoAudioState& state, QueltoAudioEngine& engine, RiffHistory& history,
                      SessionManager& sessionManager);
    ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // --- Riffs
    void createNewBlankRiff() { lifecycle.createNewBlankRiff(); }
    juce::String loadRiffLink(const juce::File& file) { return lifecycle.loadRiffLink(file); }
    void deleteRiff(const juce::Uuid& id) { lifecycle.deleteRiff(id); }
    void commitCurrentMix() { lifecycle.commitCurrentMix(); }
    void consolidateSelectedMix(uint8_t layerMask, int player)
    {
        lifecycle.consolidateSelectedMix(layerMask, player);
    }
    void toggleLayerLock(int layer, int player) { lifecycle.toggleLayerLock(layer, player); }
    void setLoopLength(int layer, float bars) { lifecycle.setLoopLength(layer, bars); }
    void resetEnvironment(bool clearBpm) { lifecycle.resetEnvironment(clearBpm); }
    void panic() { lifecycle.panic(); }
    // Drops every waiting consolidation first.
    void loadRiff(const juce::Uuid& id, bool flag = false);
    void setDrumConsolidateEnabled(bool on)
    {
        consolidation.setEnabled(quelto::InstrumentCategory::Drums, on);
    }
    void setBassConsolidateEnabled(bool on)
    {
        consolidation.setEnabled(quelto::InstrumentCategory::Bass, on);
    }

    // --- Exports: at once when the riffs' audio is in memory, else as soon as it has loaded.
    // `seconds` is the shortest mixdown wanted; below 1 means 30.
    void exportRiff(const juce::Uuid& id, int seconds) { exports.exportRiff(id, seconds); }
    void exportAls(const std::vector<juce::Uuid>& ids) { exports.exportAls(ids); }

    // --- Capture
    void startFirstLoopRecord(int player, uint64_t anchorFrame, double clientTimestampMs)
    {
        firstLoop.startFirstLoopRecord(player, anchorFrame, clientTimestampMs);
    }
    void stopFirstLoopRecord(int player, uint64_t anchorFrame, double clientTimestampMs)
    {
        firstLoop.stopFirstLoopRecord(player, anchorFrame, clientTimestampMs);
    }
    // mixerView: the native mixer's strips when the editor is open, else null.
    void triggerSection(float bars, int player, uint64_t anchorFrame, double clientTimestampMs,
                        const CaptureMixerView* mixerView = nullptr)
    {
        firstLoop.triggerSection(bars, player, anchorFrame, clientTimestampMs, mixerView);
    }

    // --- Players
    void addPlayer(const juce::String& color, const juce::String& emoji)
    {
        playerManager.addPlayer(color, emoji);
    }
    void removePlayer(int player) { playerManager.removePlayer(player); }
    void updatePlayerName(int player, const juce::String& name)
    {
        playerManager.updatePlayerName(player, name);
    }
    void updatePlayerEmoji(int player, const juce::String& emoji)
    {
        playerManager.updatePlayerEmoji(player, emoji);
    }
    void updatePlayerInput(int player, const juce::String& inputId)
    {
        playerManager.updatePlayerInput(player, inputId);
    }
    void updatePlayerInputs(int player, const std::vector<juce::String>& inputIds)
    {
        playerManager.updatePlayerInputs(player, inputIds);
    }
    void updatePlayerBeatsPerBar(int player, int beatsPerBar)
    {
        playerManager.updatePlayerBeatsPerBar(player, beatsPerBar);
    }
    void updatePlayerNudgePct(int player, float nudgePct)
    {
        playerManager.updatePlayerNudgePct(player, nudgePct);
    }
    void resetPlayersToOne() { playerManager.resetPlayersToOne(); }
    void applyScenePlayersToAudioState() { playerManager.applyScenePlayersToAudioState(); }

    // --- Player controls
    void setGain(int input, float gain, int player) { playerState.setGain(input, gain, player); }
    void setMonitor(bool on, int player) { playerState.setMonitor(on, player); }
    void setTab(int tab, int player) { playerState.setTab(tab, player); }
    void setInputMode(int mode) { playerState.setInputMode(mode); }
    void setPad(int pad, bool pressed, float x, float y, int player)
    {
        playerState.setPad(pad, pressed, x, y, player);
    }
    void setPadXY(int pad, float x, float y, int player) { playerState.setPadXY(pad, x, y, player); }
    void handleLayerSelect(uint8_t layerMask, int player)
    {
        playerState.handleLayerSelect(layerMask, player);
    }
    void setLayerColor(int index, uint32_t argb) { playerState.setLayerColor(index, argb); }
    uint32_t getThemeColor() const { return playerState.getThemeColor(); }
    int getScaleIndex() const { return playerState.getScaleIndex(); }
    int getRootNote() const { return playerState.getRootNote(); }
    double getCurrentBpm() const { return playerState.getCurrentBpm(); }
    int getServerPort() const { return playerState.getServerPort(); }
    // Starts the master fade-in when a jam becomes active.
    void setJamActive(bool on);
    FxLock& getFxLock() noexcept { return playerState.getFxLock(); }

    // --- The native editor's callbacks (any thread)
    void setMixerLayerVolumeSyncCallback(SessionCallbacks::MixerVolume fn)
    {
        callbacks.setMixerLayerVolumeSync(std::move(fn));
    }
    void setBpmSyncCallback(SessionCallbacks::Bpm fn) { callbacks.setBpmSync(std::move(fn)); }
    void setPlayStateSyncCallback(SessionCallbacks::PlayState fn)
    {
        callbacks.setPlayStateSync(std::move(fn));
    }

    RiffLifecycleController& getLifecycle() noexcept { return lifecycle; }
    InstrumentConsolidationController& getConsolidation() noexcept { return consolidation; }

private:
    // The exporters' reports reach the callbacks above.
    void wireExportReports();

    QueltoAudioState& state;
    QueltoAudioEngine& engine;
    RiffHistory& history;
    SessionManager& sessionManager;
    SessionCallbacks callbacks;
    ExportQueue exports;
    PlayerStateController playerState;
    PlayerManager playerManager;
    FirstLoopController firstLoop;
    RiffLifecycleController lifecycle;
    AnalysisThread analysisThread;
    InstrumentConsolidationController consolidation;
    quelto::Liveness alive; // destroyed first: classifications still queued then find it gone
};
