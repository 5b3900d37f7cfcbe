#pragma once

#include "DSP/dynamics/FastPeakLimiter.h"
#include "DSP/dynamics/LevelRider.h"
#include "DSP/mega/Adapters.h"
#include "DSP/stretch/Stretcher.h"

#include <array>
#include <memory>

// Runs the mega effect pads on the effects bus: every unit, the 24 slot adapters, the 32-second history the
// time-based pads read, the pitch stage of the pitch pads, and a level rider and a peak limiter after it
// all. Built and prepared on the message thread with audio stopped; `feedHistory` and `processMega` run
// on the audio thread and allocate nothing.
class StandaloneFXEngine
{
public:
    StandaloneFXEngine();

    void prepare(const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void feedHistory(const juce::dsp::AudioBlock<float>& block) noexcept;
    void processMega(juce::dsp::ProcessContextReplacing<float>& context, const int* activeSlots, int count,
                     const std::array<float, 24>& x, const std::array<float, 24>& y, float pitchModSemitones,
                     float pitchModMix, bool scratchActive) noexcept;
    void processPitchmod(juce::dsp::ProcessContextReplacing<float>& context, float pitchModSemitones,
                         float pitchModMix) noexcept;

    // A block in which the mega effects do not run: the next press seeds the rider again.
    void idle() noexcept;
    // The pitch step from the snapshot (or the press path): active when not 0, applied at once.
    void setPitchStep(float semitones) noexcept;
    // Raises the slot's trigger on a new press. Any thread that handles presses.
    void triggerSlot(int slot, float x);
    // The tempo for the units that follow it. Audio thread.
    void setTempo(double bpm) noexcept;

    bool historyEnabled = true;
    quelto::dsp::HistoryBuffer history;
    quelto::dsp::SlotParameterSet slotParameters = quelto::dsp::defaultSlotParameters();

    quelto::dsp::FilterUnit filter;
    quelto::dsp::ResonatorUnit resonator;
    quelto::dsp::DelayUnit delay;
    quelto::dsp::ReverbUnit reverb;
    quelto::dsp::FlangerUnit flanger;
    quelto::dsp::RingModUnit ringMod;
    quelto::dsp::BitcrushUnit bitcrush;
    quelto::dsp::GateUnit gate;
    quelto::dsp::CombUnit comb;
    quelto::dsp::StutterUnit stutter;
    quelto::dsp::SwapUnit swap;
    quelto::dsp::ReverseUnit reverse;
    quelto::dsp::ScratchUnit scratchUnit;
    quelto::dsp::GoToUnit goTo;
    quelto::dsp::DistortUnit distort;

    std::array<float, 24> padGain{0.65f, 0.6f,  1.0f,  1.0f, 0.65f, 0.6f, 0.65f, 1.0f,
                                  0.6f,  0.81f, 0.6f,  1.0f, 0.75f, 0.6f, 0.5f,  0.77f,
                                  1.0f,  1.0f,  0.82f, 0.8f, 0.74f, 0.5f, 0.55f, 0.5f};
    std::array<float, 3> reverbGain{0.26f, 0.5f, 0.6f};
    int reverbGainIndex = 1;

private:
    void initializeEffectSlots();
    float& rememberedGain(int slot) noexcept;

    juce::AudioBuffer<float> scratch;
    quelto::dsp::Stretcher stretcher;
    quelto::dsp::LevelRider rider;
    quelto::dsp::FastPeakLimiter limiter;
    std::array<std::unique_ptr<quelto::dsp::IMegaEffectProcessor>, 24> slots;
    double sampleRate = 44100.0;
    float pitchRatio = 1.0f;
    quelto::dsp::LinearRamp stepSmoother;
    float lastStep = 0.0f;
    bool stretcherEngaged = false;
    bool pitchStepActive = false;
    std::array<bool, 24> wasActive{};
    bool historyLocked = false;
};
