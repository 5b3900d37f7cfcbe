/*
 * Turns a set of held notes and a range of beats into the steps that start within it. processBlock
 * has buildOrder arrange the notes and, in Euclidean mode, buildPattern lay out the pulses, then
 * walks the grid of step numbers. A step's place in the cycle comes from its absolute number, so
 * consecutive ranges join up without a stored position.
 */
#include "engine/instruments/Arpeggiator.h"

#include <algorithm>
#include <cmath>

namespace arp
{
namespace
{
// The notes in the order the direction plays them; returns the length.
int buildOrder(const ArpSequencer& sequencer, const int* notes, int count, int* order)
{
    const int n = std::min(count, maxNotes);
    int sorted[maxNotes];
    for (int i = 0; i < n; ++i)
    {
        // Stable insertion sort, ascending.
        int j = i;
        while (j > 0 && sorted[j - 1] > notes[i])
        {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = notes[i];
    }
    int length = 0;
    switch (sequencer.direction)
    {
    case Down:
        for (int i = n - 1; i >= 0; --i)
            order[length++] = sorted[i];
        break;
    case UpDown:
        for (int i = 0; i < n; ++i)
            order[length++] = sorted[i];
        // The way down leaves out both end notes, so that neither sounds twice in a row when the
        // cycle repeats: 60, 64, 67 gives 60, 64, 67, 64.
        if (count >= 3)
            for (int i = n - 2; i >= 1; --i)
                order[length++] = sorted[i];
        break;
    case AsPlayed:
        for (int i = 0; i < n; ++i)
            order[length++] = notes[i];
        break;
    default:
        for (int i = 0; i < n; ++i)
            order[length++] = sorted[i];
        break;
    }
    return length;
}

// The Euclidean pattern of N steps with K pulses, rotated by R; returns N.
int buildPattern(const ArpSequencer& sequencer, bool* pattern)
{
    const int steps = std::clamp(sequencer.euclidSteps, 1, maxEvents);
    const int pulses = std::clamp(sequencer.euclidPulses, 0, steps);
    const int rotation = sequencer.euclidRotation < 0 ? 0 : sequencer.euclidRotation % steps;
    // The remainders spread the pulses evenly: 8 steps with 3 pulses hit 0, 3 and 6, and a
    // rotation of 1 moves them to 1, 4 and 7.
    for (int i = 0; i < steps; ++i)
        pattern[(i + rotation) % steps] = (i * pulses) % steps < pulses;
    return steps;
}
} // namespace

int ArpSequencer::processBlock(double startBeat, double endBeat, bool enabled, const int* notes, int count,
                               std::array<ArpTriggerEvent, maxEvents>& out) const noexcept
{
    out.fill(ArpTriggerEvent{});
    if (!(endBeat > startBeat) || !enabled || count < 1 || notes == nullptr)
        return 0;

    const double step = stepBeats();
    int order[2 * maxNotes];
    const int length = buildOrder(*this, notes, count, order);
    bool pattern[maxEvents] = {};
    const int cycle = mode == Euclidean ? buildPattern(*this, pattern) : length;

    // Finds the first step at or after the start: with steps of 0.25, a start of 0.3 truncates to
    // step 1 and moves on to step 2, while 0.25 itself stays at step 1.
    auto m = static_cast<int64_t>(startBeat / step);
    if (double(m) * step < startBeat)
        ++m;
    m = std::max<int64_t>(m, 0);

    int produced = 0;
    for (; double(m) * step < endBeat && produced < maxEvents; ++m)
    {
        const int pos = int(m % cycle);
        float stepVelocity = velocity;
        int note = order[pos % length];
        if (mode == Euclidean && !pattern[pos])
            continue;
        if (mode == Bounce && length > 1)
        {
            // The position is folded into a way up and back: four notes take entries 0, 2, 3, 2 at
            // 0.25, 0.625, 1 and 0.625 of the velocity.
            const float r = std::min(float(pos) / float(cycle), 0.99999f);
            const float folded = r < 0.5f ? r : 1.0f - r;
            note = order[std::clamp(int(2.0f * folded * float(length - 1) + 0.5f), 0, length - 1)];
            stepVelocity *= 0.25f + 0.75f * 2.0f * folded;
        }
        out[size_t(produced++)] = {pos, note, stepVelocity, int(sampleRate * step * gate), double(m) * step};
    }
    return produced;
}
} // namespace arp
