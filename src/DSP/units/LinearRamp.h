#pragma once

#include <cmath>

namespace quelto::dsp
{
// A value that glides to its target in equal steps. Real-time safe.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int stepsLeft = 0;
    float step = 0.0f;
    int length = 0; // steps of a full glide

    // Starts a glide from the current value when the target changes; with a length of 0 it jumps.
    void setTarget(float newTarget) noexcept
    {
        if (newTarget == target)
            return;
        target = newTarget;
        if (length <= 0)
        {
            snap(newTarget);
            return;
        }
        stepsLeft = length;
        step = (target - current) / float(length);
    }

    // Restarts the glide from `from` towards the target.
    void restartFrom(float from) noexcept
    {
        current = from;
        stepsLeft = length;
        step = length > 0 ? (target - current) / float(length) : 0.0f;
        if (length <= 0)
            current = target;
    }

    void snap(float value) noexcept
    {
        current = target = value;
        stepsLeft = 0;
        step = 0.0f;
    }

    float next() noexcept
    {
        if (stepsLeft > 0)
            current = --stepsLeft == 0 ? target : current + step;
        return current;
    }

    bool isMoving() const noexcept { return stepsLeft > 0; }
};

// A value from outside (a knob, a saved setting) made safe to use: not finite gives the fallback,
// anything else is clamped to [low, high].
inline float saneValue(float v, float low, float high, float fallback) noexcept
{
    return std::isfinite(v) ? (v < low ? low : v > high ? high : v) : fallback;
}

// The highest cutoff a filter may be given at a sample rate: just below the Nyquist frequency.
inline double maxCutoff(double sampleRate) noexcept
{
    return 0.49 * sampleRate;
}
} // namespace quelto::dsp
