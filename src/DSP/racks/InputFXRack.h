#pragma once

#include "DSP/racks/ChoirUnit.h"
#include "DSP/racks/ChorusEngine.h"
#include "DSP/racks/PitchShiftUnit.h"
#include "DSP/racks/SwitchFade.h"
#include "DSP/reverb/ReverbUnit.h"
#include "DSP/units/AutoTuneUnit.h"
#include "DSP/units/DelayUnit.h"
#include "DSP/units/FilterUnit.h"

#include "core/QueltoAudioState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// The seven input effects of one player, run in place on the player's bus in a fixed order: pitch
// shift, autotune, choir, chorus, reverb, low-pass filter, delay. The rack keeps no settings of its own:
// every block it reads the player's effect records from the shared state.
//
// Threads: built on the message thread; `prepare` allocates and must not overlap `process`; `process`
// runs on the audio thread and neither allocates nor locks.
class InputFXRack
{
public:
    InputFXRack(QueltoAudioState& state, int playerIndex);

    void prepare(const juce::dsp::ProcessSpec& spec);
    void process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;

    // True while any stage still sounds or fades (for tests and meters).
    bool isBusy() const noexcept;

private:
    void runPitchShift(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void runAutotune(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void runChoir(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void runChorus(juce::dsp::AudioBlock<float>& block) noexcept;
    void runReverb(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void runFilter(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void runDelay(const juce::dsp::ProcessContextReplacing<float>& context) noexcept;
    void copyToScratch(const juce::dsp::AudioBlock<float>& block) noexcept;
    void crossfade(juce::dsp::AudioBlock<float>& block, float& ramp, bool active) noexcept;
    // True when `crossfade` would leave the block as it is, so that neither it nor the dry copy is needed.
    static bool settled(bool active, float ramp) noexcept;

    QueltoAudioState& state;
    int playerIndex;
    quelto::dsp::PitchShiftUnit pitchShift;
    quelto::dsp::AutoTuneUnit autoTune;
    quelto::dsp::ChoirUnit choir;
    ChorusEngine chorus;
    quelto::dsp::ReverbUnit reverb;
    quelto::dsp::FilterUnit filter;
    quelto::dsp::DelayUnit delay;
    std::vector<float> noteFrequencies;
    bool lowpassWasActive = false;
    float choirWetRamp = 0.0f;
    float reverbWetRamp = 0.0f;
    juce::AudioBuffer<float> dryScratch;
    double sampleRate = 44100.0;
    float fadeSamples = quelto::dsp::switchFadeSamples(44100.0);
    // The fade-outs and the delay's clearing must run before the rack may skip itself, or a switched-off
    // effect would come back from where it was cut.
    bool filterSettling = false;
    bool delayWasActive = false;
};
