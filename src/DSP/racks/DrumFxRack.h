#pragma once

#include "DSP/racks/SwitchFade.h"
#include "DSP/reverb/ReverbUnit.h"

#include "core/QueltoAudioState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// The reverb of one player's drum buses: one reverb unit for the kick bus and one for the main drum bus,
// switched and faded together from the player's drum reverb record.
//
// Threads: built on the message thread; `prepare` allocates and must not overlap processing; `process`
// and `processBus` run on the audio thread and neither allocate nor lock.
class DrumFxRack
{
public:
    DrumFxRack(QueltoAudioState& state, int playerIndex);

    void prepare(const juce::dsp::ProcessSpec& spec);
    // The engine's use per block: both buses fade together when the reverb is switched, over the same
    // time at every block size.
    void process(juce::AudioBuffer<float>& kickBus, juce::AudioBuffer<float>& mainBus,
                 int numSamples) noexcept;
    // One bus through one of the rack's units with a linear wet crossfade over the block.
    void processBus(juce::AudioBuffer<float>& bus, quelto::dsp::ReverbUnit& unit,
                    const QueltoAudioState::ReverbState& settings, int algorithm, int numSamples,
                    float fromWet, float toWet) noexcept;

    quelto::dsp::ReverbUnit kickReverb, mainReverb;
    float getWetRamp() const noexcept { return wetRamp; }

private:
    QueltoAudioState& state;
    int playerIndex;
    float wetRamp = 0.0f;
    float fadeSamples = quelto::dsp::switchFadeSamples(44100.0);
    juce::AudioBuffer<float> dryScratch;
};
