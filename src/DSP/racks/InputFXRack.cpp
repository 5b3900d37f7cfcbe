/*
 * Sends a player's block through seven effects in series, each working on the output of the one
 * before. Each run method loads its own record and handles being switched off in its own way:
 * autotune, chorus and delay stop at the block boundary, choir and reverb crossfade against a dry
 * copy, and pitch shift and filter are still called with the flag off so that they can fade
 * themselves. The ramps and flags left behind feed `isBusy`, which lets `process` skip the chain
 * once nothing is active or fading. `prepare` must come first.
 */
#include "DSP/racks/InputFXRack.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace quelto::dsp;

namespace
{
// The wet share, about -60 dB, at which a fade-out counts as finished.
constexpr float rampFloor = 0.001f;

// Relaxed order gives a whole value but no order between settings, so one block may combine a new
// pitch with an old mix.
float load(const std::atomic<float>& v) noexcept
{
    return v.load(std::memory_order_relaxed);
}
} // namespace

InputFXRack::InputFXRack(QueltoAudioState& s, int index) : state(s), playerIndex(index)
{
    chorus.setUpChorus(44100.0f);
}

void InputFXRack::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    fadeSamples = switchFadeSamples(sampleRate);
    pitchShift.prepare(spec);
    autoTune.prepare(spec);
    choir.prepare(spec);
    chorus.setUpChorus(float(sampleRate));
    reverb.prepare(spec);
    filter.prepare(spec);
    filter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    filter.restartOnEnable = true;
    delay.prepare(spec);
    delay.mode = 0;
    // The table does not depend on the sample rate, so it is built on the first call only. Note 69
    // gives 440 Hz and note 60 gives 440 * 2^(-9/12), about 261.6 Hz.
    if (noteFrequencies.empty())
    {
        for (int n = 0; n < 128; ++n)
            noteFrequencies.push_back(440.0f * std::exp2((float(n) - 69.0f) / 12.0f));
        autoTune.setNoteTable(noteFrequencies);
    }
    dryScratch.setSize(std::max<int>(2, int(spec.numChannels)),
                       std::max<int>(2048, int(spec.maximumBlockSize)));
    filterSettling = delayWasActive = false;
}

bool InputFXRack::isBusy() const noexcept
{
    if (playerIndex < 0 || playerIndex >= QueltoAudioState::numPlayers)
        return false;
    const int p = playerIndex;
    // The `active` flags start the chain; the remaining terms keep it running after a switch-off
    // until the fades are done and `runDelay` has had one more pass to request its clearing.
    return state.pitchShift[size_t(p)].active || state.autotune[size_t(p)].active ||
           state.choir[size_t(p)].active || state.chorus[size_t(p)].active ||
           state.reverb[size_t(p)].active || state.lowpass[size_t(p)].active ||
           state.delay[size_t(p)].active || choirWetRamp > rampFloor || reverbWetRamp > rampFloor ||
           filterSettling || delayWasActive || pitchShift.isSounding();
}

void InputFXRack::process(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    if (playerIndex < 0 || playerIndex >= QueltoAudioState::numPlayers)
        return;
    if (!isBusy())
        return;
    auto block = context.getOutputBlock();
    runPitchShift(context);
    runAutotune(context);
    runChoir(context);
    runChorus(block);
    runReverb(context);
    runFilter(context);
    runDelay(context);
}

void InputFXRack::runPitchShift(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.pitchShift[size_t(playerIndex)];
    pitchShift.pitch = load(r.pitch);
    pitchShift.formant = load(r.formant);
    pitchShift.mix = load(r.mix);
    // The flag is passed on instead of tested here: the unit must see it go false to begin its
    // fade-out.
    pitchShift.process(context, r.active.load(std::memory_order_relaxed));
}

void InputFXRack::runAutotune(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.autotune[size_t(playerIndex)];
    if (!r.active.load(std::memory_order_relaxed))
        return;
    autoTune.blend = load(r.blend);
    autoTune.retuneSpeed = load(r.retuneSpeed);
    autoTune.noteTransition = load(r.noteTransition);
    autoTune.humanize = load(r.humanize);
    autoTune.process(context);
}

// Must run before the effect, which overwrites the block. `crossfade` uses the same length and
// channel limits, so it reads back only what was copied here. Choir and reverb can share the
// scratch because one has finished with it before the other starts.
void InputFXRack::copyToScratch(const juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = std::min<int>(int(block.getNumSamples()), dryScratch.getNumSamples());
    for (int c = 0; c < std::min<int>(int(block.getNumChannels()), dryScratch.getNumChannels()); ++c)
        std::copy(block.getChannelPointer(size_t(c)), block.getChannelPointer(size_t(c)) + n,
                  dryScratch.getWritePointer(c));
}

// The exact comparison works because `switchFadeAfter` clamps to its target, so a completed
// fade-in is 1.0f itself and not a value close to it.
bool InputFXRack::settled(bool active, float ramp) noexcept
{
    // Faded all the way in, the crossfade would give wet * 1 + dry * 0: the wet signal as it is.
    return active && ramp == 1.0f;
}

void InputFXRack::crossfade(juce::dsp::AudioBlock<float>& block, float& ramp, bool active) noexcept
{
    const float target = active ? 1.0f : 0.0f;
    const int n = std::min<int>(int(block.getNumSamples()), dryScratch.getNumSamples());
    const int channels = std::min<int>(int(block.getNumChannels()), dryScratch.getNumChannels());
    const float start = ramp;
    const float end = switchFadeAfter(start, target, n, fadeSamples);
    for (int i = 0; i < n; ++i)
    {
        // Each share is worked out from `start`, not added up, so rounding does not build up and
        // the last sample lands on `end`. With a 480-sample fade from 0, sample 119 gets 120 / 480
        // = 0.25. A target reached inside the block holds for the rest of it.
        const float r = switchFadeAfter(start, target, i + 1, fadeSamples);
        for (int c = 0; c < channels; ++c)
        {
            float* x = block.getChannelPointer(size_t(c));
            x[i] = x[i] * r + dryScratch.getSample(c, i) * (1.0f - r);
        }
    }
    ramp = end;
    if (!active && ramp < rampFloor)
        ramp = 0.0f;
}

void InputFXRack::runChoir(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.choir[size_t(playerIndex)];
    const bool active = r.active.load(std::memory_order_relaxed);
    // While the ramp is still above the floor, a switched-off choir falls through and keeps
    // processing live input as its share drops.
    if (!active && choirWetRamp <= rampFloor)
    {
        choirWetRamp = 0.0f;
        return;
    }
    choir.mix = load(r.mix);
    choir.spread = load(r.spread);
    choir.v1Interval = load(r.v1Interval);
    choir.v2Interval = load(r.v2Interval);
    auto block = context.getOutputBlock();
    if (settled(active, choirWetRamp))
    {
        choir.process(context);
        return;
    }
    copyToScratch(block);
    choir.process(context);
    crossfade(block, choirWetRamp, active);
}

void InputFXRack::runChorus(juce::dsp::AudioBlock<float>& block) noexcept
{
    auto& r = state.chorus[size_t(playerIndex)];
    if (!r.active.load(std::memory_order_relaxed) || block.getNumChannels() == 0)
        return;
    // Rates above 1 are allowed (up to a 20 Hz sweep); the mix is a share.
    const float rate = saneValue(load(r.rate), 0.0f, 4.0f, 1.0f);
    const float mix = saneValue(load(r.mix), 0.0f, 1.0f, 0.5f);
    // Dividing by the sample rate keeps the sweep speed independent of it: rate 1 at 48000 Hz
    // gives 20 / 48000, about 0.00042 per sample.
    chorus.chorus1L.lfoStep = chorus.chorus1R.lfoStep = rate * 5.0f * 4.0f / float(sampleRate);
    chorus.stage1Enabled = chorus.stage2Enabled = true;
    const int n = int(block.getNumSamples());
    if (block.getNumChannels() >= 2)
    {
        float* l = block.getChannelPointer(0);
        float* rr = block.getChannelPointer(1);
        // Short runs let the wet copies live on the stack, whatever the block length: 150 samples
        // go as 64, 64 and 22. The block itself keeps the dry signal until the mix below.
        constexpr int run = 64;
        std::array<float, run> wetL, wetR;
        for (int start = 0; start < n; start += run)
        {
            const int m = std::min(run, n - start);
            std::copy(l + start, l + start + m, wetL.begin());
            std::copy(rr + start, rr + start + m, wetR.begin());
            chorus.process(wetL.data(), wetR.data(), m);
            for (int i = 0; i < m; ++i)
            {
                l[start + i] += (wetL[size_t(i)] - l[start + i]) * mix;
                rr[start + i] += (wetR[size_t(i)] - rr[start + i]) * mix;
            }
        }
    }
    else
    {
        float* m = block.getChannelPointer(0);
        for (int i = 0; i < n; ++i)
        {
            // A mono sample feeds both sides, and the average of the two results is the wet
            // signal.
            float pl = m[i], pr = m[i];
            chorus.process(&pl, &pr);
            m[i] += ((pl + pr) * 0.5f - m[i]) * mix;
        }
    }
}

void InputFXRack::runReverb(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.reverb[size_t(playerIndex)];
    const bool active = r.active.load(std::memory_order_relaxed);
    if (!active && reverbWetRamp <= rampFloor)
    {
        reverbWetRamp = 0.0f;
        return;
    }
    // Each algorithm has its own parameter set, so the number must be settled before the settings
    // are read.
    const int algorithm = ReverbUnit::algorithmFrom(r.algorithm.load(std::memory_order_relaxed));
    const auto& set = r.params[size_t(algorithm)];
    reverb.size = load(set.size);
    reverb.mix = load(set.mix);
    reverb.damping = load(set.damping);
    reverb.width = load(set.width);
    reverb.preDelayMs = 0.0f;
    reverb.freeze = false;
    reverb.setAlgorithm(algorithm);
    auto block = context.getOutputBlock();
    if (settled(active, reverbWetRamp))
    {
        reverb.process(context);
        return;
    }
    copyToScratch(block);
    reverb.process(context);
    crossfade(block, reverbWetRamp, active);
}

void InputFXRack::runFilter(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.lowpass[size_t(playerIndex)];
    const bool active = r.active.load(std::memory_order_relaxed);
    // Only the change from off to on restarts the ramp; without the remembered flag it would be
    // restarted in every active block.
    if (active && !lowpassWasActive && filter.restartOnEnable)
        filter.restartWetRamp();
    lowpassWasActive = active;
    const float drive = saneValue(load(r.drive), 0.0f, 1.0f, 0.0f);
    filter.x = saneValue(load(r.x), 0.0f, 1.0f, 0.5f);
    filter.y = saneValue(load(r.y), 0.0f, 1.0f, 0.5f);
    // The trim takes back part of the drive gain. Drive 0 leaves both at 1; drive 1 gives a gain
    // of 20 and a trim of about 0.166, a product of about 3.3.
    filter.driveGain = 1.0f + 19.0f * drive;
    filter.outputTrim = 1.0f / std::pow(1.0f + 19.0f * drive, 0.6f);
    filter.lfo.setFrequency(0.1f + 19.9f * saneValue(load(r.lfoRate), 0.0f, 1.0f, 0.0f));
    filter.lfoDepth = saneValue(load(r.lfoDepth), 0.0f, 1.0f, 0.0f);
    filter.envDepth = 0.0f;
    filter.process(context, active);
    // Read after `process`, so it reflects the ramp at the end of this block and keeps the rack
    // running until the fade-out is over.
    filterSettling = !active && (filter.wetRamp.isMoving() || filter.wetRamp.current >= rampFloor);
}

void InputFXRack::runDelay(const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& r = state.delay[size_t(playerIndex)];
    if (!r.active.load(std::memory_order_relaxed))
    {
        // Cut at once; the line is emptied before the effect may sound again.
        delay.clearPending = true;
        delayWasActive = false;
        return;
    }
    delayWasActive = true;
    const double bpm = state.bpm.load(std::memory_order_relaxed);
    // A tempo that is zero, negative or not finite falls back to 120.
    delay.bpm = std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0;
    delay.x = saneValue(load(r.x), 0.0f, 1.0f, 0.5f);
    delay.y = saneValue(load(r.y), 0.0f, 1.0f, 0.5f);
    // Five equal steps: 0.5 gives floor(2.5) = 2, and the clamp brings 1.0, which would give 5,
    // back to 4.
    delay.syncIndex = std::clamp(int(std::floor(saneValue(load(r.sync), 0.0f, 1.0f, 0.0f) * 5.0f)), 0, 4);
    delay.pingPong = load(r.pingPong) > 0.5f;
    delay.damping = saneValue(load(r.damping), 0.0f, 1.0f, 0.5f) * 0.8f;
    delay.wowDepth = saneValue(load(r.wow), 0.0f, 1.0f, 0.0f) * 0.01f;
    delay.process(context, true);
}
