/*
 * Processes the live effects bus in place with seven independent effects, which share only the
 * small helpers at the top for delay lines, filters and glide times. A unit needs prepare before
 * process, because the sample rate, line length and filter setup come from there. Process turns
 * the control values into coefficients and then walks the samples, carrying its memory from block
 * to block in the unit: a delay line, a phase, an envelope or a filter state. Reset clears that
 * memory and leaves the control values alone.
 */
#include "DSP/mega/PadUnits.h"
#include "DSP/units/Saturation.h"

namespace quelto::dsp
{
namespace
{
constexpr double glideSeconds = 0.05;
constexpr float halfPi = juce::MathConstants<float>::halfPi;
constexpr float pi = juce::MathConstants<float>::pi;

// Whole samples in a 50 ms glide, for example 2205 at 44.1 kHz.
int glideLength(double sampleRate) noexcept
{
    return int(std::floor(sampleRate * glideSeconds));
}

void prepareLine(LagrangeLine& line, const juce::dsp::ProcessSpec& spec, double seconds)
{
    // The minimum of 4 keeps the upper bound in clampDelay (maximum minus 1) above its lower bound
    // of 1; std::clamp is undefined when the bounds cross.
    line.setMaximumDelayInSamples(std::max(4, int(spec.sampleRate * seconds)));
    line.prepare(spec);
    line.reset();
}

// Delays within the line's range; the line's own interpolation needs a little headroom at both ends.
float clampDelay(const LagrangeLine& line, double samples) noexcept
{
    return float(std::clamp(samples, 1.0, double(line.getMaximumDelayInSamples()) - 1.0));
}

void prepareLowpass(juce::dsp::StateVariableTPTFilter<float>& filter, const juce::dsp::ProcessSpec& spec)
{
    filter.setType(juce::dsp::StateVariableTPTFilterType::lowpass);
    // Prepared as mono, so the units hold one filter per side and pass channel index 0 to
    // whichever they pick.
    filter.prepare({spec.sampleRate, spec.maximumBlockSize, 1});
    filter.reset();
}

// A cutoff the filter can hold at this rate.
float safeCutoff(double hz, double sampleRate) noexcept
{
    return float(std::clamp(hz, 20.0, maxCutoff(sampleRate)));
}

} // namespace

// --- Resonator

float ResonatorUnit::frequencyFor(float yPosition) noexcept
{
    // Semitone offsets from the root, symmetric around index 6. A y of 0.5 gives index 6, offset
    // 0, note 60 and 261.6 Hz; a y of 1 gives note 84 and 1046.5 Hz.
    static constexpr int intervals[] = {-24, -19, -17, -12, -7, -5, 0, 5, 7, 12, 17, 19, 24};
    const int index = std::clamp(int(std::lround(yPosition * 12.0f)), 0, 12);
    return 440.0f * std::pow(2.0f, (rootNote + float(intervals[index]) - 69.0f) / 12.0f);
}

// Caches the last result, since the tangents are costly and the frequency changes from sample to
// sample only during a glide. At 44.1 kHz and 261.6 Hz the period is 168.6 samples and the filter
// adds about 3.5, so the line gets about 165.1.
float ResonatorUnit::loopDelayFor(float hz) noexcept
{
    if (hz != tunedHz)
    {
        // The one-pole's phase delay in samples at w: atan(tan(w / 2) / tan(pi fc / fs)) / w. Left in,
        // it would tune middle C some 35 cents flat and the top C more than a semitone.
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
        const double g = std::tan(juce::MathConstants<double>::pi * dampingHz / sampleRate);
        // From w = pi, which is Nyquist, tan(w / 2) no longer gives a usable phase, so no
        // correction is applied there.
        const double filterDelay =
            w < juce::MathConstants<double>::pi ? std::atan(std::tan(w / 2.0) / g) / w : 0.0;
        tunedHz = hz;
        tunedDelay = clampDelay(line, sampleRate / hz - filterDelay);
    }
    return tunedDelay;
}

void ResonatorUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // Forces loopDelayFor to compute again, as a cached delay belongs to the old sample rate.
    // Process never asks for less than 1 Hz, so 0 cannot match a real request.
    tunedHz = 0.0f;
    prepareLine(line, spec, 0.1);
    for (auto* filter : {&dampLeft, &dampRight})
    {
        filter->setType(juce::dsp::FirstOrderTPTFilterType::lowpass);
        filter->prepare({spec.sampleRate, spec.maximumBlockSize, 1});
        filter->setCutoffFrequency(dampingHz);
    }
    frequencyRamp.length = glideLength(sampleRate);
    reset();
}

void ResonatorUnit::reset() noexcept
{
    line.reset();
    // The ramp restarts from the middle pitch whatever y is; the next process then glides to y's
    // pitch.
    frequencyRamp.snap(frequencyFor(0.5f));
    dampLeft.reset();
    dampRight.reset();
}

void ResonatorUnit::process(Block& block) noexcept
{
    frequencyRamp.setTarget(frequencyFor(y));
    // Runs from 0.5 at x = 0 to 0.999 at x = 1. It must stay below 1 for the ring to die away.
    const float feedback = x * x * 0.499f + 0.5f;
    const int channels = int(block.getNumChannels());
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const float f = std::max(frequencyRamp.next(), 1.0f);
        const float delay = loopDelayFor(f);
        for (int c = 0; c < channels; ++c)
        {
            float* samples = block.getChannelPointer(size_t(c));
            // The read comes before this sample's push, which depends on what was read.
            const float delayed = line.popSample(c, delay, true);
            const float damped = c == 0   ? dampLeft.processSample(0, delayed)
                                 : c == 1 ? dampRight.processSample(0, delayed)
                                          : delayed;
            const float input = samples[i];
            line.pushSample(c, input + damped * feedback);
            // The tanh bounds only the audible ring, to half of full scale. The loop itself
            // recirculates the damped signal without saturation.
            samples[i] = input * 0.7f + std::tanh(delayed) * 0.5f;
        }
    }
}

// --- Gates

void GateUnit::prepare(const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    reset();
}

void GateUnit::reset() noexcept
{
    phase = 0.0;
    envelope = 0.0f;
}

// Derives an open or closed target from the phase, counted in samples, then lets the envelope
// chase it so that edges don't click. Both modes advance the same phase, so a mode change carries
// on from the old position.
void GateUnit::process(Block& block) noexcept
{
    // In a step, 0 is closed, 1 is open for the duty share of the step, and 2 is open for its full
    // length, which ties it to the step after.
    static constexpr int patterns[6][16] = {
        {1, 0, 1, 0, 1, 2, 2, 0, 1, 0, 1, 0, 1, 2, 2, 0}, {1, 2, 0, 1, 1, 0, 1, 0, 1, 2, 0, 1, 1, 0, 1, 0},
        {0, 1, 2, 0, 1, 0, 1, 2, 0, 1, 2, 0, 1, 0, 1, 0}, {1, 0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 0, 1, 0, 1, 0},
        {1, 0, 1, 0, 0, 1, 0, 1, 1, 2, 0, 1, 0, 1, 2, 0}, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0}};
    static constexpr int rates[] = {4, 6, 8, 12, 16, 24, 32, 48};
    const double tempo =
        bpm.load(std::memory_order_relaxed) > 0.0 ? bpm.load(std::memory_order_relaxed) : 120.0;
    const double beat = sampleRate * 60.0 / tempo;
    const float duty = 0.9f - 0.79999995f * y;
    // How much leaks through closed steps in mode 0: 0.75 at y = 0, silence at y = 1. Mode 1
    // closes fully regardless.
    const float closed = 0.75f - 0.75f * y;
    const int row = std::clamp(int(x * 5.99f), 0, 5);
    // The first row runs at twice the speed of the others. At 120 bpm and 44.1 kHz its steps last
    // 2756.25 samples instead of 5512.5, so its sixteen steps play twice before the phase wraps at
    // four beats.
    const double stepLength = int(x * 5.99f) < 1 ? beat / 8.0 : beat / 4.0;
    const double period = 4.0 * beat / rates[std::clamp(int(x * 7.99f), 0, 7)];

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        float target;
        if (mode == 0)
        {
            phase = std::fmod(phase + 1.0, 4.0 * beat);
            const int value = patterns[row][int(phase / stepLength) % 16];
            target = value == 2                                                       ? 1.0f
                     : value == 1 && std::fmod(phase, stepLength) < stepLength * duty ? 1.0f
                                                                                      : closed;
        }
        else
        {
            phase += 1.0;
            // Takes off one period per sample. After a jump to a shorter period, or from mode 0, a
            // large phase is worked off over several samples.
            if (phase >= period)
                phase -= period;
            target = phase < period * duty ? 1.0f : 0.0f;
        }
        // The knobs span 1 to 101 ms; the default 0.05 gives 6 ms. The 1 ms floor keeps the
        // division below finite when a knob is at 0.
        const float time = (target > envelope ? attack : release) * 0.1f + 0.001f;
        envelope += (target - envelope) / float(sampleRate * time);
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            float& sample = block.getChannelPointer(c)[i];
            sample = sample * (1.0f - mix) + sample * envelope * mix;
        }
    }
}

// --- Bit crusher

void BitcrushUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    prepareLowpass(leftFilter, spec);
    prepareLowpass(rightFilter, spec);
}

void BitcrushUnit::reset() noexcept
{
    leftFilter.reset();
    rightFilter.reset();
}

void BitcrushUnit::process(Block& block) noexcept
{
    // A tone of 0 gives 20 kHz, 0.5 gives 2 kHz, and from about 0.8 upwards the 500 Hz floor
    // holds.
    const float cutoff =
        safeCutoff(std::clamp(20000.0 * std::pow(0.01, double(tone)), 500.0, 20000.0), sampleRate);
    leftFilter.setCutoffFrequency(cutoff);
    rightFilter.setCutoffFrequency(cutoff);
    // Levels per unit of amplitude, 2.5 to 32: a larger x crushes less. The root spreads the
    // coarse end, so x = 0.25 already gives 17.25.
    const float steps = 2.5f + 29.5f * std::sqrt(x);
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Unsigned, so that the multiplication below wraps by definition instead of overflowing.
        // The noise depends only on the index in the block, needs no state, and is the same for
        // both channels.
        const auto j = uint32_t(i);
        const float r = float((j * 1103515245u + 12345u) & 0x7fffffffu) / 2147483648.0f - 0.5f;
        const float levels = std::clamp(steps * (1.0f + r * jitter), 2.0f, 32.0f);
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            float& sample = block.getChannelPointer(c)[i];
            auto& filter = c == 0 ? leftFilter : rightFilter;
            sample = filter.processSample(0, std::round(sample * levels) / levels);
        }
    }
}

// --- Multi-comb

void CombUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    // One second of line holds the longest untuned period, half a second at 2 Hz.
    prepareLine(line, spec, 1.0);
    frequencyRamp.length = glideLength(sampleRate);
    frequencyRamp.snap(440.0f);
    reset();
}

// The frequency ramp is left where it is, so after a reset the comb glides on from its last pitch.
void CombUnit::reset() noexcept
{
    line.reset();
    dampState[0] = dampState[1] = 0.0f;
}

void CombUnit::process(Block& block) noexcept
{
    // Exponential from 2 Hz to 5 kHz; x = 0.5 gives 100 Hz.
    frequencyRamp.setTarget(2.0f * std::pow(2500.0f, x));
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const float f = frequencyRamp.next();
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            const float tuned = c == 0 ? f : f * (1.0f + detune);
            // The floor of 0.1 Hz guards the division if detune brings the frequency to zero or
            // below; clampDelay then limits the delay to the line.
            const float out =
                line.popSample(int(c), clampDelay(line, sampleRate / std::max(tuned, 0.1f)), true);
            float& state = dampState[std::min<size_t>(c, 1)];
            // A one-pole lowpass: damping 0 passes the delayed sample unchanged, and values nearer
            // 1 darken it.
            state = out * (1.0f - damping) + damping * state;
            float& sample = block.getChannelPointer(c)[i];
            // Polarity flips only what recirculates; the output below adds the damped signal
            // upright. The factor 0.95 keeps the loop gain under 1 at full y.
            line.pushSample(int(c), sample + state * y * 0.95f * polarity);
            sample += state;
        }
    }
}

// --- Flanger

void FlangerUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    prepareLine(line, spec, 0.02);
    reset();
}

void FlangerUnit::reset() noexcept
{
    line.reset();
    phase = 0.0;
}

void FlangerUnit::process(Block& block) noexcept
{
    const double rate = 0.05 * std::pow(100.0, double(x));
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // Runs from 1 at phase 0 down to -1 at phase 0.5 and back, so a reset starts the sweep at
        // its longest delay.
        const double triangle = std::abs(2.0 * phase - 1.0) * 2.0 - 1.0;
        // Here y widens the sweep and, further down, also raises the feedback. The delay runs from
        // 0.1 ms to 1.08 ms at y = 0 and to 4.51 ms at y = 1, well inside the 20 ms line.
        const double delayMs = 0.1 + 4.9 * (0.2 + 0.7 * y) * (triangle + 1.0) / 2.0;
        phase += rate / sampleRate;
        if (phase >= 1.0)
            phase -= 1.0;
        const float delay = clampDelay(line, delayMs * 0.001 * sampleRate);
        for (size_t c = 0; c < block.getNumChannels(); ++c)
        {
            float& sample = block.getChannelPointer(c)[i];
            const float delayed = line.popSample(int(c), delay, true);
            line.pushSample(int(c), sample + delayed * 0.95f * y);
            sample = (sample + delayed) * 0.5f;
        }
    }
}

// --- Ring modulator

float RingModUnit::shape(int form, float angle) noexcept
{
    switch (form)
    {
    case square:
        return angle < 0.0f ? -1.0f : 1.0f;
    case saw:
        return angle / pi;
    case triangle:
        return 2.0f * std::abs(angle / pi) - 1.0f;
    default:
        return std::sin(angle);
    }
}

// Returns the value at the current phase and only then advances, so the first sample after a reset
// is the shape at -pi.
float RingModUnit::Glider::next(int form, double rate) noexcept
{
    hz = frequency.next();
    const float value = shape(form, float(phase));
    phase += juce::MathConstants<double>::twoPi * hz / rate;
    // A loop rather than a single subtraction: x = 1 with full LFO depth can reach 50 kHz, which
    // is more than a whole turn per sample at 44.1 kHz.
    while (phase >= juce::MathConstants<double>::pi)
        phase -= juce::MathConstants<double>::twoPi;
    return value;
}

void RingModUnit::prepare(const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    carrier.frequency.length = lfo.frequency.length = glideLength(sampleRate);
    reset();
}

void RingModUnit::reset() noexcept
{
    for (auto* glider : {&carrier, &lfo})
    {
        glider->phase = -juce::MathConstants<double>::pi;
        glider->frequency.snap(glider == &lfo ? lfoRate : 440.0f);
    }
    previousOutput.fill(0.0f);
}

void RingModUnit::setParams(float rateKnob, float depthKnob, float waveformKnob) noexcept
{
    lfoRate = 0.1f + 19.9f * rateKnob;
    lfoDepth = depthKnob;
    // The clamp is for a knob at exactly 1, which would give 4. A knob at 0.6 gives 2, the saw.
    waveform = std::clamp(int(std::floor(waveformKnob * 4.0f)), 0, 3);
}

void RingModUnit::process(Block& block) noexcept
{
    lfo.frequency.setTarget(lfoRate);
    // Until setParams has run the waveform is -1, which plays as a sine.
    const int form = std::max(waveform, 0);
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const float swing = lfo.next(sine, sampleRate);
        // At full depth the LFO swings the carrier a decade either way: x = 0.5 centres on 70.7 Hz
        // and reaches from 7.07 to 707 Hz.
        carrier.frequency.setTarget(std::pow(5000.0f, x) * std::pow(10.0f, swing * lfoDepth));
        const float m = carrier.next(form, sampleRate);
        // Channels beyond the eight with a stored output pass through dry.
        for (size_t c = 0; c < std::min<size_t>(block.getNumChannels(), previousOutput.size()); ++c)
        {
            float& sample = block.getChannelPointer(c)[i];
            // The stored output is fed back through the carrier with a gain of at most 0.95, so it
            // dies away once the input stops.
            const float out = sample * (1.0f - y) + y * m * (sample + 0.95f * y * previousOutput[c]);
            previousOutput[c] = out;
            sample = out;
        }
    }
}

// --- Distortion

void DistortUnit::prepare(const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    prepareLowpass(leftFilter, spec);
    prepareLowpass(rightFilter, spec);
}

void DistortUnit::reset() noexcept
{
    leftFilter.reset();
    rightFilter.reset();
}

void DistortUnit::process(Block& block, float x, float y, float asymmetry, float tone) noexcept
{
    // From 0 dB at x = 0 to 40 dB, a factor of 100, at x = 1. The level below runs from -20 dB to
    // 0 dB.
    const float drive = std::pow(10.0f, 40.0f * x / 20.0f);
    const float level = std::pow(10.0f, (20.0f * y - 20.0f) / 20.0f);
    // Shifts the signal along the curve so that its two halves saturate differently, which adds
    // even harmonics.
    const float bias = asymmetry * 0.5f;
    // A tone of 1 gives 20000 / 20 = 1000 Hz. The filter sits behind the shaper, so it also
    // softens the harmonics the shaper adds.
    const float cutoff =
        safeCutoff(std::clamp(20000.0 * std::pow(2.0, -4.321928 * tone), 200.0, 20000.0), sampleRate);
    leftFilter.setCutoffFrequency(cutoff);
    rightFilter.setCutoffFrequency(cutoff);
    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        auto& filter = c == 0 ? leftFilter : rightFilter;
        float* samples = block.getChannelPointer(c);
        for (size_t i = 0; i < block.getNumSamples(); ++i)
            samples[i] = level * filter.processSample(0, rationalTanh(samples[i] * drive + bias));
    }
}
} // namespace quelto::dsp
