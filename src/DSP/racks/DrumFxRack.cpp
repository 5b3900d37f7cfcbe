/*
 * Adds reverb in place to a player's kick and main drum buses, reading the settings afresh for
 * each block. `process` decides once where the shared wet ramp starts and ends, then hands the
 * same pair to `processBus` for both buses, which keeps them in step. `prepare` has to run first,
 * since it sizes the dry copy that the crossfade reads and sets the fade length for the sample
 * rate.
 */
#include "DSP/racks/DrumFxRack.h"

#include <algorithm>

DrumFxRack::DrumFxRack(QueltoAudioState& s, int index) : state(s), playerIndex(index) {}

void DrumFxRack::prepare(const juce::dsp::ProcessSpec& spec)
{
    kickReverb.prepare(spec);
    mainReverb.prepare(spec);
    dryScratch.setSize(std::max<int>(2, int(spec.numChannels)),
                       std::max<int>(2048, int(spec.maximumBlockSize)));
    wetRamp = 0.0f;
    fadeSamples = quelto::dsp::switchFadeSamples(spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0);
}

void DrumFxRack::process(juce::AudioBuffer<float>& kickBus, juce::AudioBuffer<float>& mainBus,
                         int numSamples) noexcept
{
    if (playerIndex < 0 || playerIndex >= QueltoAudioState::numPlayers)
        return;
    const auto& settings = state.drumReverb[size_t(playerIndex)];
    const float from = wetRamp;
    float target = 1.0f;
    if (!settings.active.load(std::memory_order_relaxed))
    {
        // A finished fade-out skips both units; the exact zero lets the next switch-on start from
        // fully dry.
        if (from <= 0.001f)
        {
            wetRamp = 0.0f;
            return;
        }
        target = 0.0f;
    }
    const int algorithm =
        quelto::dsp::ReverbUnit::algorithmFrom(settings.algorithm.load(std::memory_order_relaxed));
    // At 48000 Hz the fade lasts 480 samples, so 128-sample blocks end at about 0.27, 0.53, 0.8
    // and then 1, where the clamp stops it.
    const float to = quelto::dsp::switchFadeAfter(from, target, numSamples, fadeSamples);
    processBus(kickBus, kickReverb, settings, algorithm, numSamples, from, to);
    processBus(mainBus, mainReverb, settings, algorithm, numSamples, from, to);
    wetRamp = to;
}

void DrumFxRack::processBus(juce::AudioBuffer<float>& bus, quelto::dsp::ReverbUnit& unit,
                            const QueltoAudioState::ReverbState& settings, int algorithm, int numSamples,
                            float fromWet, float toWet) noexcept
{
    numSamples = std::min(numSamples, bus.getNumSamples());
    if (numSamples < 1 || bus.getNumChannels() == 0)
        return;
    const auto& set = settings.params[size_t(quelto::dsp::ReverbUnit::algorithmFrom(algorithm))];
    unit.size = set.size.load(std::memory_order_relaxed);
    unit.mix = set.mix.load(std::memory_order_relaxed);
    unit.damping = set.damping.load(std::memory_order_relaxed);
    unit.width = set.width.load(std::memory_order_relaxed);
    unit.preDelayMs = 0.0f;
    unit.freeze = false;
    unit.setAlgorithm(algorithm);

    const int channels = std::min(2, bus.getNumChannels());
    // Longer blocks than prepared are faded over the part the scratch holds and passed wet after it.
    const int kept = std::min(numSamples, dryScratch.getNumSamples());
    // The dry copy has to be taken before the unit runs, because the unit overwrites the bus.
    for (int c = 0; c < channels; ++c)
        dryScratch.copyFrom(c, 0, bus, c, 0, kept);

    juce::dsp::AudioBlock<float> block(bus.getArrayOfWritePointers(), size_t(bus.getNumChannels()),
                                       size_t(numSamples));
    unit.process(juce::dsp::ProcessContextReplacing<float>(block));

    for (int i = 0; i < kept; ++i)
    {
        // Counting from i + 1 puts the last sample on `toWet`, where the next block carries on.
        const float h = fromWet + float(i + 1) * (toWet - fromWet) / float(numSamples);
        for (int c = 0; c < channels; ++c)
        {
            float* x = bus.getWritePointer(c);
            x[i] = (1.0f - h) * dryScratch.getSample(c, i) + h * x[i];
        }
    }
}
