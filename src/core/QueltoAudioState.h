#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// The one record through which every thread of an instance shares settings, meters, transport and flags.
//
// Threads: numeric fields are atomics, written by the threads that own them and read by any thread without a
// lock; the audio thread uses only these atomics and its own plain filter states. The four text fields are
// guarded by `textLock`, which the audio thread never takes. Defaults are those of a fresh instrument; the
// processor then copies the active scene's settings over them.
struct QueltoAudioState
{
    static constexpr int numPlayers = 6;
    static constexpr int numInputSlots = 4;
    static constexpr int numMegaSlots = 24;
    static constexpr int numDrumPads = 16;
    static constexpr int numLayers = 8;
    static constexpr int numHeldNotes = 16;
    static constexpr int numMultiTargets = 2;
    static constexpr int numNoteGroups = 17;
    static constexpr int lastTouchedNameCapacity = 64;

    template <typename T, size_t N>
    using Atomics = std::array<std::atomic<T>, N>;
    template <typename T>
    using PerPlayer = Atomics<T, numPlayers>;
    template <typename T>
    using PerInputSlot = std::array<Atomics<T, numInputSlots>, numPlayers>;

    QueltoAudioState();
    QueltoAudioState(const QueltoAudioState&) = delete;
    QueltoAudioState& operator=(const QueltoAudioState&) = delete;

    // --- Session and master output
    std::atomic<bool> jamActive{false};
    std::atomic<bool> masterNaNDetected{false};
    std::atomic<bool> fadeOutRequest{false};
    std::atomic<bool> fadeGateClosed{false};
    std::atomic<float> fadeMultiplier{0.0f};
    std::atomic<bool> showFadeToast{false};
    std::atomic<bool> fadeInRequest{false};
    Atomics<float, 4> masterLevels; // left peak, right peak, left low band, right low band
    std::atomic<bool> isPlaying{false};

    // --- Player inputs and their meters
    PerInputSlot<float> inputGains;
    PerPlayer<bool> monitorOn;
    PerInputSlot<float> inputLevels;
    PerInputSlot<float> inputBassLevels;
    float inputBassFilterState[numPlayers][numInputSlots]{}; // audio thread only
    float masterBassFilterState[2]{};                        // audio thread only

    // --- Transport, tempo and Link
    std::atomic<double> playhead{0.0};
    std::atomic<double> bpm{120.0};
    std::atomic<int> playbackMode{0};
    std::atomic<bool> isRecordFirstLoopMode{false};
    std::atomic<int64_t> firstLoopStartFrame{0};
    std::atomic<int> inputLatencySamples{0};
    std::atomic<int> outputLatencySamples{0};
    std::atomic<int> lastBlockSize{0};
    std::atomic<int> hostBufferSize{0};
    std::atomic<int> firstLoopLatencyMs{7};
    std::atomic<bool> linkEnabled{false};
    std::atomic<int> linkPeers{0};
    std::atomic<bool> linkTempoRequest{false};
    std::atomic<int> hostTempoCooldownBlocks{0};
    std::atomic<bool> tempoAdoptedFlag{false};
    std::atomic<double> hostOverrideFromBpm{0.0};
    std::atomic<double> hostOverrideToBpm{0.0};
    std::atomic<int> hostOverrideCount{0};
    std::atomic<bool> userTempoPending{false};
    std::atomic<int> tempoSnapBackCount{0};
    std::atomic<bool> beatPhaseResetRequest{false};
    std::atomic<bool> metronomeEnabled{false};
    std::atomic<float> metronomeLevel{1.0f};
    std::atomic<float> pumpDepth{0.85f};
    std::atomic<bool> quantiseEnabled{false};

    // --- Key and MIDI routing
    std::atomic<int> rootNote{0};
    std::atomic<int> scaleIndex{0};
    std::atomic<int> keyRoot{5};
    std::atomic<int> keyScale{1};
    std::atomic<int> midiRoutingMode{0};
    std::atomic<int> midiChannelDrums{1};
    std::atomic<int> midiChannelSynth{2};
    std::atomic<int> midiChannelBass{3};
    std::atomic<int> uiFocusTarget{0};

    // --- Per-player input effects; floats are normalised 0..1 unless stated
    struct AutotuneState
    {
        std::atomic<bool> active{false};
        std::atomic<float> blend{1.0f}, retuneSpeed{1.0f}, noteTransition{0.0f}, humanize{0.0f};
    };
    struct ChoirState
    {
        std::atomic<bool> active{false};
        std::atomic<float> mix{0.50666666f}, spread{0.85333335f};
        std::atomic<float> v1Interval{3.0f}, v2Interval{7.0f}; // semitones
    };
    struct ChorusState
    {
        std::atomic<bool> active{false};
        std::atomic<float> mix{0.79333335f}, rate{1.0f}, depth{0.5f}, feedback{0.37333333f};
    };
    struct DelayState
    {
        std::atomic<bool> active{false};
        std::atomic<float> x{0.5f}, y{0.5f}, sync{0.0f}, pingPong{0.0f}, damping{0.5f}, wow{0.0f};
    };
    struct ReverbParameters
    {
        std::atomic<float> size{0.6f}, mix{0.51333332f}, damping{0.06f}, width{1.0f};
    };
    struct ReverbState
    {
        static constexpr int numAlgorithms = 3; // standard, diffuse, shimmer
        std::atomic<bool> active{false};
        std::atomic<int> algorithm{0};
        std::array<ReverbParameters, numAlgorithms> params;
    };
    struct LowpassState
    {
        std::atomic<bool> active{false};
        std::atomic<float> x{0.5f}, y{0.5f}, drive{0.0f}, lfoRate{0.0f}, lfoDepth{0.0f};
    };
    struct PitchShiftState
    {
        std::atomic<bool> active{false};
        std::atomic<float> pitch{-12.0f}, formant{-12.0f}; // semitones
        std::atomic<float> mix{1.0f};
        std::atomic<bool> link{false};
    };
    std::array<AutotuneState, numPlayers> autotune;
    std::array<ChoirState, numPlayers> choir;
    std::array<ChorusState, numPlayers> chorus;
    std::array<DelayState, numPlayers> delay;
    std::array<ReverbState, numPlayers> reverb;
    std::array<ReverbState, numPlayers> drumReverb;
    std::array<LowpassState, numPlayers> lowpass;
    std::array<PitchShiftState, numPlayers> pitchShift;

    // --- Dynamics, player slots and drum activity
    std::atomic<bool> autoLevelEnabled{true};
    std::atomic<bool> softClipperEnabled{true};
    PerPlayer<bool> levelRiderEnabled;
    PerPlayer<bool> playerSoftClipperEnabled;
    PerPlayer<bool> playerSlotActive;
    PerPlayer<bool> drumsSounding;
    Atomics<uint32_t, numDrumPads> drumSlotLastTriggerMs;
    Atomics<uint32_t, numDrumPads> drumFlashStamps;
    PerPlayer<float> levelRiderTarget; // dB
    PerPlayer<float> levelRiderSpeed;  // 0..1

    // --- Mega effects, layer selection and tabs
    std::atomic<float> pitchOffset{0.0f};
    PerPlayer<uint8_t> playerSelectedLayers;
    std::atomic<bool> layerSelectionChanged{false};
    std::atomic<bool> megaFxSuspended{false};
    std::atomic<bool> historyFxArmed{true};
    std::atomic<int> masterReverbAlgorithm{0};
    Atomics<int, numMegaSlots> fxOwner;
    std::atomic<int> fxLockOwner{-1};
    std::atomic<int64_t> fxLockExpiryMs{0};
    PerPlayer<int> activeTab;
    PerPlayer<int> lastTouchedType;
    std::atomic<int> lastTouchedPad{0};
    PerPlayer<int> playerLastTouchedPad; // the mega pad each player touched last: their MOD knobs turn it
    std::atomic<int> lastTouchedLayerId{-1};
    std::atomic<int> inputMode{0};
    std::atomic<bool> eightChannelMode{false};

    // --- Drum machine, ducking, multisamplers and sound pack (mirrors for publication)
    Atomics<int, numDrumPads> drumSlotAssignments;
    std::atomic<bool> drumCanUndo{false};
    std::atomic<bool> drumCanRedo{false};
    std::atomic<int> drumHistoryDepth{0};
    std::atomic<bool> duckingEnabled{true};
    Atomics<bool, numMultiTargets> multiLoaded;
    Atomics<int, numMultiTargets> multiPatchId;
    Atomics<int, numMultiTargets> multiSampleCount;
    Atomics<float, numMultiTargets> multiFilterCutoffHz;
    Atomics<float, numMultiTargets> multiFilterResonance;
    Atomics<int, numMultiTargets> multiFilterPoles;
    Atomics<float, numMultiTargets> multiFilterEnvDepth;
    Atomics<float, numMultiTargets> multiAmpAttackMs;
    Atomics<float, numMultiTargets> multiAmpReleaseMs;
    Atomics<float, numMultiTargets> multiFiltAttackMs;
    Atomics<float, numMultiTargets> multiFiltDecayMs;
    Atomics<float, numMultiTargets> multiFiltSustain;
    Atomics<int, numMultiTargets> multiActiveVoices;
    // Millisecond stamp of the last browser note-on per target and note group; only a change fingerprint.
    std::array<Atomics<uint32_t, numNoteGroups>, numMultiTargets> multiNoteStamps;
    std::atomic<int> soundPackStatus{0};
    std::atomic<float> soundPackProgress{0.0f};
    Atomics<uint32_t, numLayers> layerPulseMs;
    std::atomic<float> duckBassAmountDb{24.0f};
    std::atomic<float> duckOtherAmountDb{24.0f};
    std::atomic<float> duckBassReleaseMs{80.0f};
    std::atomic<float> duckOtherReleaseMs{120.0f};
    std::atomic<int> duckBassShape{1};
    std::atomic<int> duckOtherShape{0};
    std::atomic<float> duckThresholdDb{-30.0f};
    std::atomic<float> duckAttackMs{1.0f};

    // --- Capture, consolidation and arpeggiator
    std::atomic<bool> autoSelectNewLayers{true};
    std::atomic<bool> autoDrumConsolidateEnabled{false};
    std::atomic<int> drumConsolidateThreshold{2};
    std::atomic<bool> autoBassConsolidateEnabled{true};
    std::atomic<int> bassConsolidateThreshold{2};
    std::atomic<bool> arpEnabled{false};
    std::atomic<int> arpMode{0};
    std::atomic<int> arpRate{3};
    std::atomic<float> arpGate{0.5f};
    std::atomic<int> arpDirection{0};
    std::atomic<int> arpEuclidSteps{8};
    std::atomic<int> arpEuclidPulses{3};
    std::atomic<int> arpEuclidRotation{0};
    Atomics<int, numHeldNotes> heldNotes;
    Atomics<int, numHeldNotes> heldVelocities;
    Atomics<int, numHeldNotes> heldTargets;

    // --- Host, editor and players
    std::atomic<bool> isVstMode{false};
    std::atomic<int> serverPort{0};
    std::atomic<int> vstWindowWidth{0};
    std::atomic<int> vstWindowHeight{0};
    std::atomic<uint32_t> lastRemoteCommandMs{0};
    Atomics<uint32_t, numLayers> layerColors; // ARGB per player number - 1
    PerInputSlot<int> playerInputCodes;       // see quelto::InputCode
    PerInputSlot<bool> playerInputEnabled;
    std::atomic<uint32_t> themeColor{0xFF57DEE3};

    // --- Text fields, guarded by textLock (never taken by the audio thread)
    juce::String getMultiPatchName(int target) const;
    void setMultiPatchName(int target, const juce::String& name);
    juce::String getSoundPackError() const;
    void setSoundPackError(const juce::String& error);
    juce::String getLastTouchedName() const;
    void setLastTouchedName(const juce::String& name); // keeps at most 63 bytes of UTF-8, whole characters

private:
    mutable juce::SpinLock textLock;
    juce::String multiPatchName[numMultiTargets];
    juce::String soundPackError;
    char lastTouchedName[lastTouchedNameCapacity] = "Lowpass";
};

namespace quelto
{
// A device input as the state stores it: N - 1 for "mono_N", N + 99 for "stereo_N", -1 for none. Ids
// come from clients and files, so N is held to 1..maxNumber: mono codes must stay below stereoBase, and
// stereo pairs keep to the same count, so no channel lies beyond 2 * maxNumber and nothing overflows.
struct InputCode
{
    static constexpr int none = -1;
    static constexpr int stereoBase = 100;
    static constexpr int maxNumber = stereoBase;
    static constexpr int maxCode = stereoBase + maxNumber - 1;

    static bool isStereo(int code) noexcept { return code >= stereoBase && code <= maxCode; }
    // The first device channel that the code reads, or -1 for none and for any code no id gives.
    static int firstChannel(int code) noexcept
    {
        return code < 0 || code > maxCode ? -1 : isStereo(code) ? 2 * (code - stereoBase) : code;
    }
    static int channelCount(int code) noexcept { return firstChannel(code) < 0 ? 0 : isStereo(code) ? 2 : 1; }

    // "mono_3" -> 2, "stereo_2" -> 101, anything else (and "disabled_" ids, whose prefix is removed first by
    // the caller) -> -1.
    static int fromInputId(const juce::String& inputId);
    static juce::String toInputId(int code);

    // The N that `text` starts with, in plain decimal digits, when it lies in 1..maxNumber; 0 when there
    // are no digits or the number is larger.
    static int leadingNumber(const juce::String& text);
};
} // namespace quelto
