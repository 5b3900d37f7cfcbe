#pragma once

#include "core/QueltoAudioState.h"
#include "core/RealtimeObject.h"
#include "core/Retirement.h"
#include "core/Riff.h"
#include "DSP/dynamics/LevelRider.h"
#include "DSP/dynamics/SoftClipper.h"
#include "DSP/FXController.h"
#include "DSP/loop/LoopPerformanceFX.h"
#include "DSP/mega/StandaloneFXEngine.h"
#include "DSP/racks/DrumFxRack.h"
#include "DSP/racks/InputFXRack.h"
#include "engine/HostTransportInfo.h"
#include "engine/instruments/DrumMachine.h"
#include "engine/instruments/NoteRouter.h"
#include "engine/master/ClickTrackController.h"
#include "engine/master/GlobalMasterBus.h"
#include "engine/playback/RiffPlaybackEngine.h"
#include "engine/retro/RetrospectiveBuffer.h"
#include "engine/tempo/EffectTempo.h"
#include "engine/tempo/LinkSession.h"
#include "engine/tempo/OscAnnouncer.h"
#include "engine/tempo/TempoFollower.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

// The audio engine of one instance: every buffer, history and processor that the audio thread uses, the
// Link session, and the controls that other threads call.
//
// Threads: construction, the slot operations, the controls and destruction on the message thread (controls
// may also come from the server's threads); prepare and release on the host's thread while no block runs;
// `process` on the audio thread only, real-time safe.
class QueltoAudioEngine
{
public:
    static constexpr int numPlayers = QueltoAudioState::numPlayers;
    static constexpr int numLayers = QueltoAudioState::numLayers;
    static constexpr int historySeconds = 240;
    static constexpr int mainOutChannels =
        18; // the stereo mix, then one pair per layer in eight-channel mode
    static constexpr int sanityCheckPeriod = 100; // blocks between output checks

    QueltoAudioEngine(QueltoAudioState& state, RiffHistory& history);
    ~QueltoAudioEngine();
    QueltoAudioEngine(const QueltoAudioEngine&) = delete;
    QueltoAudioEngine& operator=(const QueltoAudioEngine&) = delete;

    // --- Preparation
    void prepareToPlay(int samplesPerBlock, double sampleRate);
    void releaseResources();
    // Message thread: an empty history on the drums' clock. Switches the slot off, and lets a block that
    // began while it was on finish first, so it may wait that long; the caller switches it on again.
    void preparePlayerSlot(int index);
    // Message thread, after the player's slot was switched off: drops its recorded history.
    void reclaimPlayerSlot(int index);

    // --- Audio thread. On entry the buffer carries the inputs, on return the master output. A block longer
    // than the prepared buses is processed in pieces.
    void process(const juce::AudioSourceChannelInfo& info, const HostTransportInfo& transport) noexcept;

    // --- Controls (any thread but the audio thread)
    void setBpm(double bpm);
    void requestHostTransport(bool play);
    // Play or pause: in a plug-in host the host is asked and the transport follows it; the standalone
    // application flips its own transport here.
    void togglePlayPause();
    // Joins or leaves the Link session now (never from the audio thread).
    void toggleLink(bool on);
    void setAutoLevelEnabled(bool on) noexcept;
    void setLevelRiderEnabled(bool on, int player) noexcept;
    void setSoftClipperEnabled(bool on, int player) noexcept;
    void setLevelRiderTarget(float dB, int player) noexcept;
    void setLevelRiderSpeed(float speed, int player) noexcept;
    void setQuantize(bool on) noexcept;
    void setMetronome(bool on) noexcept;
    void setMetronomeLevel(float level) noexcept;
    void setPumpDepth(float depth) noexcept;
    void setKey(int key) noexcept;
    void setScale(int scale) noexcept;
    void setEightChannelMode(bool on) noexcept;
    // Also saved in the active studio scene at once. Message thread.
    void setAutoSelectNewLayers(bool on);
    // Throws std::invalid_argument or std::out_of_range for a text after "#" that holds no usable number.
    void setThemeColor(const std::string& colour);
    void stopTransportAndClear() noexcept;
    void setRecordFirstLoopMode(bool on, int player) noexcept;
    void resetAllRetroBuffers() noexcept;

    // --- Instruments and effects
    // Message thread: creates the synth and bass once, prepared, each with the bank's first patch for it.
    void ensureMultisamplers();
    // Message thread: (re)loads the named patch into a target (0 synth, 1 bass) and mirrors it; false when
    // the bank has no such patch.
    bool loadMultisamplerPatch(int target, const juce::String& patchName);
    // Message thread: each instrument takes the bank's first patch for it that loads, again (after a new
    // sound pack); an instrument without one keeps what it had. Makes the instruments when they are missing.
    void reloadMultisamplers();
    // Audio thread, before and after the engine's block: the block's notes, and the end of arpeggiated
    // notes and the capture clock's step.
    void handleNotes(const juce::MidiBuffer& midi, int numSamples) noexcept;
    void endNotes(int numSamples) noexcept;
    // Message thread: frees racks and other objects that no block can still be using.
    void collectRetired() { retired.collect(); }

    quelto::DrumSampler& getDrumSampler() noexcept { return drumSampler; }
    quelto::DrumSampleLibrary& getDrumLibrary() noexcept { return drumLibrary; }
    // Created by the command bindings in the primary instance; null until then.
    std::unique_ptr<quelto::DrumMachine>& getDrumMachine() noexcept { return drumMachine; }
    quelto::Multisampler* getMultisampler(int target) noexcept
    {
        return target == 0 ? synth.get() : target == 1 ? bass.get() : nullptr;
    }
    quelto::NoteRouter& getNoteRouter() noexcept { return noteRouter; }
    quelto::MidiInTrace& getMidiTrace() noexcept { return midiTrace; }
    quelto::dsp::FXController& getFxController() noexcept { return fxController; }
    quelto::RealtimeObject<quelto::dsp::FXControlState>& getControlSnapshot() noexcept
    {
        return controlSnapshot;
    }
    StandaloneFXEngine& getMegaFx() noexcept { return megaFx; }
    // The mega pads' records, the pitch step and the knob values change, and are published, as one step
    // under this lock: the players' pad commands take it on the network threads, the editor's pads and knobs
    // on the message thread. Never the audio thread.
    std::mutex& getPadWriterLock() noexcept { return padWriterLock; }
    // One knob of a mega-effect slot, published with the pads under their writer lock (the pitch modulation
    // pad's mix travels with them). False for a slot outside 0..23. Never the audio thread.
    bool setSlotKnob(int slot, int knob, float value);
    // With the pad writer lock held: the pads as the audio thread is to read them from its next block.
    void publishPads()
    {
        controlSnapshot.publish(std::make_unique<quelto::dsp::FXControlState>(
            fxController.getControlState(megaFx.slotParameters)));
    }
    LoopPerformanceFX& getLoopFx() noexcept { return loopFx; }

    // --- Parts that others use
    RiffPlaybackEngine& getPlayback() noexcept { return playback; }
    RetrospectiveBuffer& getPlayerRetro(int index) noexcept { return playerRetro[size_t(index)]; }
    RetrospectiveBuffer& getDrumKickRetro() noexcept { return drumKickRetro; }
    RetrospectiveBuffer& getDrumMainRetro() noexcept { return drumMainRetro; }
    quelto::RetroMidiBuffer& getRetroMidi() noexcept { return *retroMidi; }
    const EffectTempo& getEffectTempo() const noexcept { return effectTempo; }
    ClickTrackController& getClickTrack() noexcept { return click; }
    LinkSession* getLinkSession() noexcept { return link.get(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    // The longest block `process` takes in one piece.
    int getMaxPieceSize() const noexcept { return 2 * blockSize; }

private:
    struct Block; // the per-block values

    // Returns once every block that had begun by the call has ended: at once when none runs, and after at
    // most `longestBlockWaitMs` when the audio thread is stuck. Not on the audio thread.
    void awaitBlocksInFlight();
    static constexpr int longestBlockWaitMs = 1000;

    void processPiece(juce::AudioBuffer<float>& io, const HostTransportInfo& transport) noexcept;
    HostTransportInfo transportAfter(const HostTransportInfo& transport, int samples) const noexcept;
    void mixPlayerInputs(int player, const juce::AudioBuffer<float>& io, Block& block) noexcept;
    void mixInputSlot(int player, int slot, const juce::AudioBuffer<float>& io, Block& block) noexcept;
    void renderDrumPlayer(int player, int numSamples) noexcept;
    void feedHistories(const Block& block) noexcept;
    void buildMonitor(Block& block) noexcept;
    void meterMasterLowBand(const juce::AudioBuffer<float>& io, const Block& block) noexcept;
    void levelLayers(int numSamples) noexcept;
    void applyFadeIn(juce::AudioBuffer<float>& io, int numSamples) noexcept;
    void checkOutput(juce::AudioBuffer<float>& io) noexcept;
    void applyLinkWish();

    void prepareInstrumentsAndEffects(const juce::dsp::ProcessSpec& spec);
    void prepareRacks(int player, const juce::dsp::ProcessSpec& spec);
    void renderInstruments(int player, int numSamples) noexcept;
    void runDrumReverb(int player, int numSamples) noexcept;
    void runInputEffects(int player, int numSamples) noexcept;
    void runEffectsBus(const quelto::dsp::FXControlState& snapshot, uint8_t layerMask,
                       int numSamples) noexcept;
    void replaceRacks(int player);
    // Message thread: one patch of the bank into a target, mirrored in the state; false when it does not
    // load.
    bool installMultisamplerPatch(int target, const quelto::MultisampleBank& bank,
                                  const juce::String& patchName);

    LoopPerformanceFX loopFx;
    QueltoAudioState& state;
    RiffHistory& history;
    std::array<RetrospectiveBuffer, numPlayers> playerRetro;
    // Set by `preparePlayerSlot` once a slot's history is ready: the audio thread then puts that history's
    // clock on the drum buses' before the slot's first block, so that no block can run between reading the
    // one clock and setting the other.
    std::array<std::atomic<bool>, numPlayers> playerClockPending{};
    RetrospectiveBuffer drumKickRetro, drumMainRetro;
    std::unique_ptr<quelto::RetroMidiBuffer> retroMidi = std::make_unique<quelto::RetroMidiBuffer>();
    quelto::DrumSampler drumSampler;
    quelto::DrumSampleLibrary drumLibrary;
    std::unique_ptr<quelto::DrumMachine> drumMachine;
    std::unique_ptr<quelto::Multisampler> synth, bass;
    quelto::MidiInTrace midiTrace;
    double sampleRate = 0.0;
    int blockSize = 0;
    RiffPlaybackEngine playback;
    quelto::NoteRouter noteRouter{state, drumSampler, *retroMidi, midiTrace};
    // The racks a block may be using; replaced ones are retired until no block can hold them.
    std::array<std::atomic<InputFXRack*>, numPlayers> inputRacks{};
    std::array<std::atomic<DrumFxRack*>, numPlayers> drumRacks{};
    std::array<std::unique_ptr<InputFXRack>, numPlayers> ownedInputRacks;
    std::array<std::unique_ptr<DrumFxRack>, numPlayers> ownedDrumRacks;
    quelto::dsp::FXController fxController{state};
    quelto::RealtimeObject<quelto::dsp::FXControlState> controlSnapshot;
    std::mutex padWriterLock;
    StandaloneFXEngine megaFx;
    quelto::BlockClock blocks;
    quelto::RetirementQueue retired{blocks};
    ClickTrackController click;
    quelto::dsp::GlobalMasterBus masterBus;
    EffectTempo effectTempo;
    TempoFollower tempo{state, effectTempo};
    OscAnnouncer osc;
    std::unique_ptr<LinkSession> link;
    std::mutex linkMutex; // serialises creating the session with joining and leaving it

    juce::AudioBuffer<float> monitorBus, fxBus, mainOut, silence, drumKickBus, drumMainBus;
    std::array<juce::AudioBuffer<float>, numPlayers> playerBus;
    std::array<quelto::dsp::LevelRider, numPlayers> playerRider;
    std::array<quelto::dsp::SoftClipper, numPlayers> playerClipper;
    int halfSecondCounter = 0;
    int sanityCounter = 0;       // per engine, so that every instance is checked
    bool mainOutWasWide = false; // the layer pairs of mainOut held audio in the last block
    bool busesLocked = false;
};
