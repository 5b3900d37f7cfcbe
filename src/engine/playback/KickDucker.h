#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Lowers the bass and the other layers of the playing riff for a moment on every kick, so that the kick
// stays clear. It follows a detector signal (the drum machine's kick bus plus the riff's own kick layers),
// finds onsets against a threshold with 4 dB of hysteresis and drives two gain curves.
//
// Settings: atomics, written by any thread, read by the audio thread every block. Everything else belongs
// to the audio thread; the duck meters are single floats that telemetry may read.
class KickDucker
{
public:
    static constexpr int maxBlock = 4096;

    enum Role : uint8_t
    {
        other = 0,
        bass = 1,
        kickSource = 2,
        drums = 3,
    };

    // How a curve answers a kick: `held` keeps ducking while the kick stays above the threshold, any other
    // shape ducks only at the onset.
    static constexpr int held = 1;

    std::atomic<bool> enabled{true};
    std::atomic<float> bassAmountDb{24.0f};
    std::atomic<float> otherAmountDb{24.0f};
    std::atomic<float> bassReleaseMs{80.0f};
    std::atomic<float> otherReleaseMs{120.0f};
    std::atomic<int> bassShape{held};
    std::atomic<int> otherShape{0};
    std::atomic<float> thresholdDb{-30.0f};
    std::atomic<float> attackMs{1.0f};

    KickDucker();

    // Audio thread. One block of an outside kick signal, taken (and forgotten) by the next `process`.
    void setExternalKickInput(const float* samples, int count) noexcept;
    // Audio thread: the detector input that the playback block fills before `process`.
    float* detector() noexcept { return detectorBuffer.data(); }
    void setRole(int layer, Role role) noexcept { roles[size_t(layer)] = role; }
    Role roleOf(int layer) const noexcept { return Role(roles[size_t(layer)]); }

    // Audio thread. Recomputes the coefficients that changed; called by `process`.
    void configure(double sampleRate) noexcept;
    // Audio thread. Runs one block; returns whether it was active and the curves hold numSamples gains.
    bool process(int numSamples, double sampleRate, bool isEnabled) noexcept;

    const float* curveFor(Role role) const noexcept;
    int getCurveLength() const noexcept { return curveLength; }
    std::atomic<float> bassDuckMeter{0.0f}; // written by the audio thread, read by the publication
    std::atomic<float> otherDuckMeter{0.0f};

private:
    struct DuckCurve
    {
        double sampleRate = 0.0;
        float amountDb = 0.0f, releaseMs = 0.0f, attackMs = 0.0f;
        float depth = 0.0f, attackCoef = 1.0f, releaseCoef = 1.0f;
        float env = 0.0f;
        int64_t countdown = 0;
        int64_t attackSamples = 1;

        void configure(double rate, float amount, float release, float attack) noexcept;
        void trigger() noexcept { countdown = attackSamples; }
        float step() noexcept;
    };

    void clearState() noexcept;

    const float* externalInput = nullptr;
    int externalCount = 0;
    DuckCurve bassState, otherState;
    std::array<uint8_t, 8> roles{};
    std::array<float, maxBlock> detectorBuffer{};
    std::array<float, maxBlock> bassCurve{};
    std::array<float, maxBlock> otherCurve{};
    int curveLength = 0;
    double detectorSampleRate = 0.0;
    int detectorHoldSamples = 0;
    float detectorRelease = 1.0f;
    float detectorEnvelope = 0.0f;
    int detectorHoldCounter = 0;
    bool kickAbove = false;
};
