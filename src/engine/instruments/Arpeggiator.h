#pragma once

#include <array>
#include <cstdint>

namespace arp
{
enum ArpMode : int
{
    Straight = 0,
    Euclidean = 1,
    Bounce = 2,
};

enum ArpDirection : int
{
    Up = 0,
    Down = 1,
    UpDown = 2,
    AsPlayed = 3,
};

// The step lengths the client offers, as the state stores them.
enum ArpRate : int
{
    Quarter = 0,
    Eighth = 1,
    EighthTriplet = 2,
    Sixteenth = 3,
    SixteenthTriplet = 4,
    ThirtySecond = 5,
};

// Step length in beats of each rate: 1/4, 1/8, 1/8T, 1/16, 1/16T, 1/32.
inline constexpr double rateBeats[] = {1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125};
inline constexpr int numRates = ThirtySecond + 1;

struct ArpTriggerEvent
{
    int step = 0;
    int note = 0;
    float velocity = 1.0f;
    int lengthSamples = 0;
    double beat = 0.0; // where the step lies on the beat grid
};

inline constexpr int maxEvents = 64;
inline constexpr int maxNotes = 16;

// Turns held notes into steps on the absolute beat grid, so a held chord is always in phase with the beat.
// Audio thread; keeps no state between blocks.
class ArpSequencer
{
public:
    uint8_t mode = Straight;
    uint8_t direction = Up;
    uint8_t rate = Sixteenth;
    float gate = 0.5f;
    int32_t euclidSteps = 8;
    int32_t euclidPulses = 3;
    int32_t euclidRotation = 0;
    double sampleRate = 48000.0;
    float velocity = 1.0f;

    // The steps with beat positions in [startBeat, endBeat), at most 64.
    int processBlock(double startBeat, double endBeat, bool enabled, const int* notes, int count,
                     std::array<ArpTriggerEvent, maxEvents>& out) const noexcept;

    double stepBeats() const noexcept { return rate < numRates ? rateBeats[rate] : rateBeats[Sixteenth]; }
};
} // namespace arp
