#pragma once

#include <algorithm>
#include <cmath>

namespace quelto::dsp
{
// How long a rack's effect takes to fade in or out when it is switched: the same time at every host block,
// so that a switch neither clicks at small blocks nor drags at large ones.
inline constexpr double switchFadeSeconds = 0.01;

inline float switchFadeSamples(double sampleRate) noexcept
{
    return float(std::max(1.0, std::round(sampleRate * switchFadeSeconds)));
}

// Where a fade that stands at `from` is after `numSamples` more, moving towards `target`.
inline float switchFadeAfter(float from, float target, int numSamples, float fadeSamples) noexcept
{
    const float most = float(numSamples) / fadeSamples;
    return target > from ? std::min(target, from + most) : std::max(target, from - most);
}
} // namespace quelto::dsp
