#pragma once

#include <algorithm>

namespace quelto::dsp
{
// tanh by its rational [7/6] approximation, exact to 1e-5 up to |v| = 3 and cheap in single precision.
// Beyond |v| = 4.97 the fraction itself passes 1 and grows like v / 28, so that a hard drive would stop
// clipping and pass a scaled copy of the input; it is held at ±1 there, where its slope is already
// 0.0004.
inline float rationalTanh(float v) noexcept
{
    const float v2 = v * v;
    const float y = v * (135135.0f + v2 * (17325.0f + v2 * (378.0f + v2))) /
                    (135135.0f + v2 * (62370.0f + v2 * (3150.0f + 28.0f * v2)));
    return std::clamp(y, -1.0f, 1.0f);
}
} // namespace quelto::dsp
