/*
 * Turns a kick signal into per-sample gains for the bass and the other layers. `process` runs a
 * peak follower over the detector buffer, compares it with two levels and triggers both DuckCurves
 * on an onset; each curve then steps once per sample into its gain array. The caller fills
 * `detector()` and any external input first, and reads `curveFor` after `process` returns true.
 */
#include "engine/playback/KickDucker.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double detectorHoldSeconds = 0.015;
constexpr float detectorReleaseMs = 20.0f;
constexpr float hysteresisDb = 4.0f;

// A one-pole coefficient that covers about 95 % of a step in `ms` milliseconds.
float coefficientFor(double rate, float ms) noexcept
{
    // After `samples` steps e^-3, about 5 %, of the distance is left; 80 ms at 48 kHz is 3840
    // steps. Times under one sample jump at once.
    const double samples = rate * ms / 1000.0;
    return samples >= 1.0 ? float(1.0 - std::exp(-3.0 / samples)) : 1.0f;
}

float depthFor(float amountDb) noexcept
{
    // 24 dB gives a depth of about 0.937, which leaves a gain of about 0.063.
    return std::clamp(1.0f - std::pow(10.0f, -amountDb / 20.0f), 0.0f, 1.0f);
}

float clampedAttackMs(const std::atomic<float>& ms) noexcept
{
    return std::clamp(ms.load(std::memory_order_relaxed), 0.1f, 50.0f);
}
} // namespace

void KickDucker::DuckCurve::configure(double rate, float amount, float release, float attack) noexcept
{
    // `env` and `countdown` are left alone, so a setting changed in the middle of a duck bends the
    // curve but does not make it jump.
    const bool rateChanged = rate != sampleRate;
    if (rateChanged || attack != attackMs || release != releaseMs)
    {
        sampleRate = rate;
        attackMs = attack;
        releaseMs = release;
        attackCoef = coefficientFor(rate, attack);
        releaseCoef = coefficientFor(rate, release);
        attackSamples = std::max<int64_t>(1, int64_t(rate * attack / 1000.0));
    }
    if (amount != amountDb)
    {
        amountDb = amount;
        depth = depthFor(amount);
    }
}

float KickDucker::DuckCurve::step() noexcept
{
    // One trigger lasts `attackSamples` steps, enough to cover about 95 % of the way to `depth`;
    // after that the envelope falls back towards 0.
    if (countdown >= 1)
    {
        env += attackCoef * (depth - env);
        --countdown;
    }
    else
    {
        env += releaseCoef * (0.0f - env);
    }
    return env;
}

KickDucker::KickDucker()
{
    constexpr double referenceRate = 48000.0;
    bassState.configure(referenceRate, 24.0f, 80.0f, 1.0f);
    otherState.configure(referenceRate, 24.0f, 80.0f, 1.0f);
}

void KickDucker::setExternalKickInput(const float* samples, int count) noexcept
{
    externalInput = samples;
    externalCount = samples == nullptr ? 0 : count;
}

const float* KickDucker::curveFor(Role role) const noexcept
{
    if (curveLength == 0)
        return nullptr;
    if (role == other)
        return otherCurve.data();
    if (role == bass)
        return bassCurve.data();
    return nullptr; // kicks and drums are never ducked
}

void KickDucker::configure(double sampleRate) noexcept
{
    if (sampleRate != detectorSampleRate)
    {
        detectorSampleRate = sampleRate;
        detectorHoldSamples = int(sampleRate * detectorHoldSeconds);
        detectorRelease = coefficientFor(sampleRate, detectorReleaseMs);
    }
    const float attack = clampedAttackMs(attackMs);
    bassState.configure(sampleRate, std::clamp(bassAmountDb.load(std::memory_order_relaxed), 0.0f, 32.0f),
                        std::clamp(bassReleaseMs.load(std::memory_order_relaxed), 20.0f, 500.0f), attack);
    otherState.configure(sampleRate, std::clamp(otherAmountDb.load(std::memory_order_relaxed), 0.0f, 32.0f),
                         std::clamp(otherReleaseMs.load(std::memory_order_relaxed), 20.0f, 500.0f), attack);
}

void KickDucker::clearState() noexcept
{
    bassState.env = otherState.env = 0.0f;
    bassState.countdown = otherState.countdown = 0;
    detectorEnvelope = 0.0f;
    detectorHoldCounter = 0;
    kickAbove = false;
    bassDuckMeter = 0.0f;
    otherDuckMeter = 0.0f;
}

bool KickDucker::process(int numSamples, double sampleRate, bool isEnabled) noexcept
{
    // Zeroed first, so that after an inactive block curveFor returns null and no old gains are
    // used.
    curveLength = 0;
    const float* input = externalInput;
    const int inputCount = externalCount;
    // Dropped before the early return, so that a disabled block also forgets the pointer and none
    // is read a block late.
    setExternalKickInput(nullptr, 0);
    if (!isEnabled || numSamples < 1 || numSamples > maxBlock)
    {
        clearState();
        return false;
    }
    if (input != nullptr)
        for (int k = 0, n = std::min(inputCount, numSamples); k < n; ++k)
            detectorBuffer[size_t(k)] += input[k];
    configure(sampleRate > 0.0 ? sampleRate : 44100.0);

    const float threshold = std::clamp(thresholdDb.load(std::memory_order_relaxed), -60.0f, 0.0f);
    const float onLevel = std::pow(10.0f, threshold / 20.0f);
    // With a threshold of -30 dB the kick turns on at about 0.032 and off below about 0.020, so a
    // level hovering around the threshold does not trigger again and again.
    const float offLevel = std::pow(10.0f, (threshold - hysteresisDb) / 20.0f);
    const bool bassHeld = bassShape.load(std::memory_order_relaxed) == held;
    const bool otherHeld = otherShape.load(std::memory_order_relaxed) == held;
    float bassMax = 0.0f, otherMax = 0.0f;
    for (int k = 0; k < numSamples; ++k)
    {
        const float x = std::abs(detectorBuffer[size_t(k)]);
        // Rises at once, holds for 15 ms, then decays. The hold bridges the dips between the peaks
        // of a low kick: at 50 Hz the rectified peaks are 10 ms apart.
        if (x >= detectorEnvelope)
        {
            detectorEnvelope = x;
            detectorHoldCounter = detectorHoldSamples;
        }
        else if (detectorHoldCounter > 0)
            --detectorHoldCounter;
        else
            detectorEnvelope += detectorRelease * (x - detectorEnvelope);

        if (!kickAbove && detectorEnvelope >= onLevel)
        {
            kickAbove = true;
            bassState.trigger();
            otherState.trigger();
        }
        else if (kickAbove && detectorEnvelope < offLevel)
            kickAbove = false;
        else if (kickAbove)
        {
            // Restarting the countdown on every sample keeps a held curve moving towards its depth
            // until the kick falls below the off level.
            if (bassHeld)
                bassState.trigger();
            if (otherHeld)
                otherState.trigger();
        }
        const float bassEnv = bassState.step();
        const float otherEnv = otherState.step();
        // The envelope is the amount taken away, so the stored gain is 1 at rest and 1 - depth
        // when fully ducked.
        bassCurve[size_t(k)] = 1.0f - bassEnv;
        otherCurve[size_t(k)] = 1.0f - otherEnv;
        bassMax = std::max(bassMax, bassEnv);
        otherMax = std::max(otherMax, otherEnv);
    }
    bassDuckMeter = bassMax;
    otherDuckMeter = otherMax;
    curveLength = numSamples;
    return true;
}
