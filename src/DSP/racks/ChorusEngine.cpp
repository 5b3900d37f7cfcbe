#include "DSP/racks/ChorusEngine.h"

#include <algorithm>
#include <cmath>

void Chorus::setUp(float newSampleRate, float rateHz, float startPhase)
{
    sampleRate = newSampleRate > 0.0f ? newSampleRate : 44100.0f;
    rate = rateHz;
    lfoStep = 4.0f * rateHz / sampleRate;
    lfoPhase = startPhase;
    lfoSign = 1.0f;
    line.assign(size_t(std::max(4, 2 * int(sampleRate * delayTime * 0.001f))), 0.0f);
    write = 0;
    previousOutput = lowPassState = 0.0f;
}

float Chorus::process(float* sample) noexcept
{
    if (lfoPhase >= 1.0f)
        lfoSign = -1.0f;
    else if (lfoPhase <= -1.0f)
        lfoSign = 1.0f;
    lfoPhase += lfoStep * lfoSign;

    const int size = int(line.size());
    const float d =
        std::clamp((lfoPhase * 0.3f + 0.4f) * delayTime * sampleRate * 0.001f, 1.0f, float(size - 2));
    const int whole = int(d);
    const float f = d - float(whole);
    auto ago = [&](int n) {
        int i = write - n;
        return line[size_t(i < 0 ? i + size : i)];
    };
    const float a = ago(whole), b = ago(whole + 1);
    const float y = b + (1.0f - f) * (a - previousOutput);
    previousOutput = y;
    lowPassState = lowPassState * 0.7512746f + y * 0.24872541f;
    line[size_t(write)] = *sample;
    write = write + 1 == size ? 0 : write + 1;
    return lowPassState;
}

void ChorusEngine::setUpChorus(float sampleRate)
{
    chorus1L.setUp(sampleRate, 0.5f, 1.0f);
    chorus1R.setUp(sampleRate, 0.5f, -1.0f);
    chorus2L.setUp(sampleRate, 0.83f, -1.0f);
    chorus2R.setUp(sampleRate, 0.83f, 1.0f);
    blockers = {};
}

void ChorusEngine::process(float* left, float* right) noexcept
{
    float inL = *left, inR = *right;
    float rl = 0.0f, rr = 0.0f;
    if (stage1Enabled)
    {
        rl = blockers[0].process(chorus1L.process(&inL));
        rr = blockers[1].process(chorus1R.process(&inR));
    }
    if (stage2Enabled)
    {
        rl = blockers[2].process(rl + chorus2L.process(&inL));
        rr = blockers[3].process(rr + chorus2R.process(&inR));
    }
    *left += 1.4f * rl;
    *right += 1.4f * rr;
}
