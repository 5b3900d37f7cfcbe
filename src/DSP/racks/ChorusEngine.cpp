/*
 * Thickens a stereo signal with modulated delay voices, up to two per side. Each voice writes its
 * input to a ring buffer and reads it back at a distance swept by a triangle; the engine passes
 * the voices through DC blockers and adds them to the dry signal. `setUp` must come before
 * `process`, since the ring starts empty and every step indexes it. A disabled stage stands still:
 * its sweep, ring and blockers resume where they stopped.
 */
#include "DSP/racks/ChorusEngine.h"

#include <algorithm>
#include <cmath>

void Chorus::setUp(float newSampleRate, float rateHz, float startPhase)
{
    sampleRate = newSampleRate > 0.0f ? newSampleRate : 44100.0f;
    rate = rateHz;
    // A full triangle runs from -1 to 1 and back, a path of 4. At 0.5 Hz and 44100 Hz the step is
    // 2 / 44100, about 0.000045 per sample.
    lfoStep = 4.0f * rateHz / sampleRate;
    lfoPhase = startPhase;
    lfoSign = 1.0f;
    // At 44100 Hz, 7 ms is 308.7 samples, cut to 308 and doubled to 616; the sweep reaches back
    // about 216 at most. The minimum of 4 keeps the clamp in `step` valid at very low rates.
    line.assign(size_t(std::max(4, 2 * int(sampleRate * delayTime * 0.001f))), 0.0f);
    write = 0;
    previousOutput = lowPassState = 0.0f;
}

namespace
{
// One voice's moving parts, copied out of the voice for a run of samples so that they stay in registers.
struct VoiceState
{
    float lfoPhase, lfoSign, previousOutput, lowPassState;
    int write;
};

inline float step(VoiceState& v, float* line, int size, float lfoStep, float delayTime, float sampleRate,
                  float x) noexcept
{
    // The direction turns before the move, so a voice started at 1 goes down from its first sample
    // although `lfoSign` starts at 1.
    if (v.lfoPhase >= 1.0f)
        v.lfoSign = -1.0f;
    else if (v.lfoPhase <= -1.0f)
        v.lfoSign = 1.0f;
    v.lfoPhase += lfoStep * v.lfoSign;

    // The lower bound is 1 because the current sample is not stored until after the read; the
    // upper bound keeps the second tap, one further back, inside the ring.
    const float d =
        std::clamp((v.lfoPhase * 0.3f + 0.4f) * delayTime * sampleRate * 0.001f, 1.0f, float(size - 2));
    const int whole = int(d);
    const float f = d - float(whole);
    auto ago = [&](int n) {
        int i = v.write - n;
        return line[size_t(i < 0 ? i + size : i)];
    };
    const float a = ago(whole), b = ago(whole + 1);
    // The previous output feeds back in, which makes this an all-pass rather than a plain blend of
    // the two taps. A steady level comes out unchanged.
    const float y = b + (1.0f - f) * (a - v.previousOutput);
    v.previousOutput = y;
    v.lowPassState = v.lowPassState * 0.7512746f + y * 0.24872541f;
    line[size_t(v.write)] = x;
    v.write = v.write + 1 == size ? 0 : v.write + 1;
    return v.lowPassState;
}
} // namespace

float Chorus::process(float* sample) noexcept
{
    float out;
    process(sample, &out, 1);
    return out;
}

void Chorus::process(const float* input, float* output, int count) noexcept
{
    VoiceState v{lfoPhase, lfoSign, previousOutput, lowPassState, write};
    const int size = int(line.size());
    for (int i = 0; i < count; ++i)
        output[i] = step(v, line.data(), size, lfoStep, delayTime, sampleRate, input[i]);
    // The state goes back to the members so that the next call continues without a jump.
    lfoPhase = v.lfoPhase;
    lfoSign = v.lfoSign;
    previousOutput = v.previousOutput;
    lowPassState = v.lowPassState;
    write = v.write;
}

void ChorusEngine::setUpChorus(float sampleRate)
{
    // Left and right start at opposite ends of the sweep, so one delay grows while the other
    // shrinks. Stage 2 swaps the ends and runs faster.
    chorus1L.setUp(sampleRate, 0.5f, 1.0f);
    chorus1R.setUp(sampleRate, 0.5f, -1.0f);
    chorus2L.setUp(sampleRate, 0.83f, -1.0f);
    chorus2R.setUp(sampleRate, 0.83f, 1.0f);
    blockers = {};
}

void ChorusEngine::process(float* left, float* right) noexcept
{
    // Both stages hear the dry input; stage 2 does not process the output of stage 1.
    float inL = *left, inR = *right;
    float rl = 0.0f, rr = 0.0f;
    if (stage1Enabled)
    {
        rl = blockers[0].process(chorus1L.process(&inL));
        rr = blockers[1].process(chorus1R.process(&inR));
    }
    if (stage2Enabled)
    {
        // The sum goes through the blocker, so with both stages on, the first stage's signal is
        // filtered twice.
        rl = blockers[2].process(rl + chorus2L.process(&inL));
        rr = blockers[3].process(rr + chorus2R.process(&inR));
    }
    *left += 1.4f * rl;
    *right += 1.4f * rr;
}

void ChorusEngine::process(float* left, float* right, int count) noexcept
{
    constexpr int run = 64;
    // Left unset for a disabled stage, and read only behind the same flag, which therefore must
    // not change during the call.
    std::array<float, run> voice1L, voice1R, voice2L, voice2R;
    for (int start = 0; start < count; start += run)
    {
        const int n = std::min(run, count - start);
        float* l = left + start;
        float* r = right + start;
        if (stage1Enabled)
        {
            chorus1L.process(l, voice1L.data(), n);
            chorus1R.process(r, voice1R.data(), n);
        }
        if (stage2Enabled)
        {
            chorus2L.process(l, voice2L.data(), n);
            chorus2R.process(r, voice2R.data(), n);
        }
        for (int i = 0; i < n; ++i)
        {
            float rl = 0.0f, rr = 0.0f;
            if (stage1Enabled)
            {
                rl = blockers[0].process(voice1L[size_t(i)]);
                rr = blockers[1].process(voice1R[size_t(i)]);
            }
            if (stage2Enabled)
            {
                rl = blockers[2].process(rl + voice2L[size_t(i)]);
                rr = blockers[3].process(rr + voice2R[size_t(i)]);
            }
            // Written only after all voices have read this run, so stage 2 still hears the dry
            // input.
            l[i] += 1.4f * rl;
            r[i] += 1.4f * rr;
        }
    }
}
