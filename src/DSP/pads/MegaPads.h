#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace quelto::dsp
{
inline constexpr int numMegaSlots = 24;
inline constexpr int maxActivePads = 4;

// The grid: each pad is a slot bound to one effect. The slot number is the index everywhere.
struct FXGridLayout
{
    enum SlotType : int
    {
        Lowpass = 0,
        Highpass = 1,
        Reverb = 2,
        Delay = 3,
        TranceGate = 4,
        Gate = 5,
        Stutter = 6,
        PitchMod = 7,
        Freezer = 8,
        Bitcrush = 9,
        MultiComb = 10,
        Ringmod = 11,
        DubDelay = 12,
        Distort = 13,
        Resonator = 14,
        PitchUp = 15,
        PitchDown = 16,
        Reverse = 17,
        Scratch = 18,
        Swap = 19,
        GoTo = 20,
        Flanger = 22,
        PitchReset = 23,
    };

    static constexpr std::array<const char*, numMegaSlots> slotName{
        "Lowpass",    "Highpass", "Reverb",  "P-RST",   "Delay",   "Dub Dly",   "Resonator", "P-UP",
        "Distort",    "Bitcrush", "Ringmod", "P-DN",    "Flanger", "MultiComb", "Scratch",   "P-Mod",
        "TranceGate", "Gate",     "Stutter", "Freezer", "Reverse", "GoTo 1",    "GoTo 2",    "Swap"};
    static constexpr std::array<SlotType, numMegaSlots> slotType{
        Lowpass,    Highpass, Reverb,  PitchReset, Delay,   DubDelay,  Resonator, PitchUp,
        Distort,    Bitcrush, Ringmod, PitchDown,  Flanger, MultiComb, Scratch,   PitchMod,
        TranceGate, Gate,     Stutter, Freezer,    Reverse, GoTo,      GoTo,      Swap};

    static constexpr int pitchResetSlot = 3, pitchUpSlot = 7, pitchDownSlot = 11, scratchSlot = 14,
                         pitchModSlot = 15, tranceGateSlot = 16, gateSlot = 17;
};

// The eight knob values of one slot, 0..1. Written by the knob controls and read once per block by the
// audio thread, each value a single float (relaxed atomics).
struct FXSlotParameters
{
    std::array<std::atomic<float>, 8> values{};

    FXSlotParameters() = default;
    FXSlotParameters(const FXSlotParameters& other) { *this = other; }
    FXSlotParameters& operator=(const FXSlotParameters& other)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i].store(other.values[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    // A knob as a unit uses it: not finite reads as 0, anything else is held to 0..1.
    float knob(int index) const noexcept;
    // Stores a knob from outside; values that are not finite are ignored, the others clamped to 0..1.
    void setKnob(int index, float value) noexcept;
};

using SlotParameterSet = std::array<FXSlotParameters, numMegaSlots>;

// The knob values a fresh instrument starts with.
SlotParameterSet defaultSlotParameters();

// Which pads are held, where, and in which order they were pressed. Changed under the control
// snapshot's writer lock (the player state controller and the editor's grid); read when a snapshot is built.
struct MegaPadManager
{
    struct Pad
    {
        bool active = false;
        float x = 0.5f, y = 0.5f;
        int order = 0;
    };
    struct Indices
    {
        std::array<int, numMegaSlots> slots{};
        int count = 0;
    };

    std::array<Pad, numMegaSlots> pads{};
    int activationCounter = 0;

    // A press: holds the pad at (x, y) and makes it the newest. Positions are held to 0..1; a value that is
    // not finite keeps the pad's previous one.
    void press(int slot, float x, float y) noexcept;
    void move(int slot, float x, float y) noexcept;
    void release(int slot) noexcept;
    // The held pads in press order, the earliest first.
    Indices getActiveSortedIndices() const noexcept;
};

// What the audio thread reads of the pads for one block.
struct FXControlState
{
    std::array<int, maxActivePads> activeSlots{-1, -1, -1, -1};
    int numActive = 0;
    std::array<float, numMegaSlots> x{};
    std::array<float, numMegaSlots> y{};
    float pitchStepSemitones = 0.0f;
    float pitchModSemitones = 0.0f;
    float pitchModMix = 0.0f;
    bool scratchActive = false;
};

// One slot of the mega effects. The adapters own nothing: they drive a unit the engine owns.
class IMegaEffectProcessor
{
public:
    virtual ~IMegaEffectProcessor() = default;
    virtual void prepare(const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    // Audio thread.
    virtual void process(juce::dsp::ProcessContextReplacing<float>& context, float x, float y,
                         const FXSlotParameters& parameters) = 0;
    // On a new press, on the pressing thread.
    virtual void trigger(float) {}
};
} // namespace quelto::dsp
