#pragma once

#include "core/Riff.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The seam between the control server, the state publication and the command bindings: one std::function
// per state getter and per client command. All are empty when the server is built; in the primary instance
// the bindings controller fills them once, on the message thread, and then sets
// WebSocketServer::callbacksAttached with release order. A secondary instance never fills them.
//
// Threads: assigned and emptied only on the message thread while no other thread reads them. Other threads
// use a slot only after reading callbacksAttached true (acquire order), and every caller tests a slot before
// calling it. Getters may be called from several threads at once (workers, broadcast thread, message
// thread). Command slots run on the message thread, except onFxPad, onStartFirstLoopRecord and
// onStopFirstLoopRecord, which run on a server worker thread and must not block.
// Which of the addresses a build may be given it has, so that clients can offer only what works.
struct BuildAddresses
{
    bool soundPack = false;   // the sound pack can be downloaded
    bool releasePage = false; // the latest-release page can be opened
    bool update = false;      // an update can be started, or its page opened
};

struct ServerCallbacks
{
    // --- Getters: data for the state messages, the telemetry and the server's own replies.
    std::function<std::vector<float>()> getLayerVolumes;
    std::function<std::vector<bool>()> getLayerMuted;
    std::function<std::vector<bool>()> getLayerSoloed;
    std::function<std::vector<bool>()> getLayerDucked;
    std::function<std::vector<bool>()> getLayerReversed;
    std::function<bool()> getPerfHighPass;
    std::function<bool()> getPerfLowPass;
    std::function<bool()> getPerfReverse;
    std::function<int()> getPerfRepeatDivision;
    std::function<std::vector<bool>()> getLayerVolumeTouched;
    std::function<std::vector<bool>()> getLayerLocked;
    std::function<int()> getActiveFxSlot;
    std::function<std::vector<float>()> getModKnobValues;
    std::function<std::vector<std::vector<float>>()> getAllSlotModParams;
    std::function<std::vector<std::string>()> getModKnobLabels;
    std::function<const std::vector<Riff>&()> getRiffs;
    std::function<int()> getRiffHistoryRevision;
    std::function<void(const std::function<void(const std::vector<Riff>&)>&)> withRiffs;
    std::function<std::vector<std::vector<float>>(const juce::Uuid&)> getRiffWaveformPeaks;
    std::function<juce::Uuid()> getPlayingRiffId;
    std::function<std::vector<float>()> getLayerLevels;
    std::function<std::vector<float>()> getLayerBassLevels;
    std::function<std::vector<float>()> getDuckMeters;
    std::function<std::vector<float>()> getActiveLengths;
    std::function<juce::ReferenceCountedObjectPtr<juce::DynamicObject>()> getAudioDeviceInfo;
    std::function<std::vector<std::vector<float>>()> getRetroWaveform;
    std::function<std::vector<std::vector<std::vector<float>>>()> getAllPlayerRetroWaveforms;
    std::function<std::vector<std::vector<std::vector<float>>>()> getDrumRetroWaveforms;
    std::function<juce::Array<juce::var>()> getAvailableInputs;
    std::function<juce::Array<juce::var>()> getPlayers;
    std::function<juce::Array<juce::var>()> getJamList;
    std::function<juce::String()> getJamName;
    std::function<juce::String()> getJamPath;
    std::function<juce::Array<juce::var>()> getTrashJamList;
    std::function<juce::Array<juce::var>()> getStudioScenes;
    std::function<juce::String()> getActiveSceneId;
    std::function<juce::String()> getNetworkAddress;
    std::function<BuildAddresses()> getBuildAddresses;
    std::function<uint64_t(int)> getCapturePosition;

    // --- Commands: one per client command type that reaches a binding.
    std::function<void()> onPlayPause;
    std::function<void(double)> onSetBpm;
    std::function<void(const std::string&)> onSetPlaybackMode;
    std::function<void(int)> onNewRiff;
    std::function<void(int, bool, float, float, int)> onFxPad;
    std::function<void(int, float)> onSetVolume;
    std::function<void(int, bool)> onMuteChannel;
    std::function<void(int, bool)> onSoloChannel;
    std::function<void(bool)> onPerfHighPass;
    std::function<void(bool)> onPerfLowPass;
    std::function<void(bool)> onPerfReverse;
    std::function<void(int)> onPerfRepeat;
    std::function<void(int, bool)> onDuckChannel;
    std::function<void(int, bool)> onChannelReverse;
    std::function<void(int, float)> onDrumTrigger;
    std::function<void(int, float)> onDrumArpHold;
    std::function<void(int)> onDrumArpRelease;
    std::function<void()> onDrumRandomize;
    std::function<void()> onDrumUndo;
    std::function<void()> onDrumRedo;
    std::function<void(const std::string&)> onDrumPreset;
    std::function<void(int, int)> onDrumSetSample;
    std::function<void(const std::string&, const std::string&)> onMultiLoad;
    std::function<void(const std::string&, int, float)> onMultiNoteOn;
    std::function<void(const std::string&, int)> onMultiNoteOff;
    std::function<void(const std::string&, int, float)> onMultiSetFilter;
    std::function<void(const std::string&, int, float)> onMultiSetEnv;
    std::function<void(int, float)> onDuckSet;
    std::function<void(int, float)> onArpSet;
    std::function<void(int, float, int)> onSetGain;
    std::function<void(bool, int)> onSetMonitor;
    std::function<void(float)> onSetReverbSize;
    std::function<void(float)> onSetReverbMix;
    std::function<void(bool)> onSetQuantize;
    std::function<void(bool)> onSetMetronome;
    std::function<void(float)> onSetMetronomeLevel;
    std::function<void(float)> onSetPumpDepth;
    std::function<void(int)> onSetKey;
    std::function<void(int)> onSetScale;
    std::function<void(int)> onSetMidiRoutingMode;
    std::function<void(const std::string&, int)> onSetMidiChannel;
    std::function<void(const std::string&)> onSetUiFocus;
    std::function<void(std::vector<float>)> onSetLengths;
    std::function<void(float, int, uint64_t, double)> onTriggerSection;
    std::function<void(const std::string&)> onLoadRiff;
    std::function<void(const std::string&)> onDeleteRiff;
    std::function<void(const std::string&, int)> onExportRiff;
    std::function<void(const std::vector<std::string>&)> onExportAls;
    std::function<void(const std::string&)> onOpenExportFolder;
    std::function<void(const std::string&)> onOpenExternalUrl;
    std::function<void(const std::string&)> onTriggerUpdate;
    std::function<void()> onDownloadSoundPack;
    std::function<void()> onCommitMix;
    std::function<void(uint8_t, int)> onConsolidateMix;
    std::function<void(int, int)> onToggleLayerLock;
    std::function<void(int, float)> onSetLoopLength;
    std::function<void(int, int)> onSetTab;
    std::function<void(int, float, int)> onModKnob;
    std::function<void()> onModReset;
    std::function<void()> onModSave;
    std::function<void(int)> onSetInputMode;
    std::function<void()> onPanic;
    std::function<void(double)> onSetSampleRate;
    std::function<void(int)> onSetBufferSize;
    std::function<void(const std::string&)> onSetInputDevice;
    std::function<void(const std::string&)> onSetOutputDevice;
    std::function<void(const std::string&, bool)> onSetMidiInputEnabled;
    std::function<void(bool)> onSetEightChannelMode;
    std::function<void(bool)> onSetAutoSelectNewLayers;
    std::function<void(bool)> onSetAutoDrumConsolidate;
    std::function<void(int)> onSetDrumConsolidateThreshold;
    std::function<void(bool)> onSetAutoBassConsolidate;
    std::function<void(int)> onSetBassConsolidateThreshold;
    std::function<void(const std::string&, int, int)> onSetFxAlgorithm;
    std::function<void()> onStopTransportAndClear;
    std::function<void(int, uint64_t, double)> onStartFirstLoopRecord;
    std::function<void(int, uint64_t, double)> onStopFirstLoopRecord;
    std::function<void(bool, int)> onSetRecordFirstLoopMode;
    std::function<void(int)> onSetFirstLoopLatency;
    std::function<void(bool)> onToggleLink;
    std::function<void(bool)> onSetAutoLevelEnabled;
    std::function<void(bool)> onSetHistoryFxArmed;
    std::function<void(bool, int)> onSetLevelRiderEnabled;
    std::function<void(bool, int)> onSetSoftClipperEnabled;
    std::function<void(float, int)> onSetLevelRiderTarget;
    std::function<void(float, int)> onSetLevelRiderSpeed;
    std::function<void(const std::string&, bool, float, float, int)> onSetInputFxState;
    std::function<void(const std::string&, const std::string&, float, int)> onSetInputFxParam;
    std::function<void(bool, int)> onSetDrumFxState;
    std::function<void(const std::string&, float, int)> onSetDrumFxParam;
    std::function<void(int)> onSaveInputFxParams;
    std::function<void(int)> onPlayerConnected;
    std::function<void(const std::string&, const std::string&)> onCreateJam;
    std::function<void(const std::string&, const std::string&)> onRenameJam;
    std::function<void(const std::string&)> onTrashJam;
    std::function<void(const std::string&)> onRestoreJam;
    std::function<void(const std::string&, const std::string&)> onUpdateJamEmoji;
    std::function<void(const std::string&, const std::string&)> onAddPlayer;
    std::function<void(int)> onRemovePlayer;
    std::function<void(int, const std::string&)> onUpdatePlayerColor;
    std::function<void(int, const std::string&)> onUpdatePlayerEmoji;
    std::function<void(int, const std::string&)> onUpdatePlayerInput;
    std::function<void(int, const std::vector<std::string>&)> onUpdatePlayerInputs;
    std::function<void()> onResetPlayers;
    std::function<void(int, const std::string&)> onUpdatePlayerName;
    std::function<void(int, int)> onSetBeatsPerBar;
    std::function<void(int, float)> onSetNudge;
    std::function<void(const std::string&)> onLoadJam;
    std::function<void(const std::string&)> onLoadScene;
    std::function<void(const std::string&)> onSaveScene;
    std::function<void(const std::string&)> onDeleteScene;
    std::function<void()> onLeaveJam;
    std::function<void(const std::string&)> onSetThemeColor;
    std::function<void(uint8_t, int)> onLayerSelect;

    // Empties every slot.
    void clearAllSlots() { *this = ServerCallbacks{}; }
};
