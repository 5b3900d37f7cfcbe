#pragma once

#include <algorithm>
#include <cmath>

// Numbers from clients are checked where they are used: a value that is not finite changes nothing.
namespace quelto::bindings
{
inline bool usable(double value) noexcept
{
    return std::isfinite(value);
}

template <typename T>
T clampTo(T value, T low, T high) noexcept
{
    return std::clamp(value, low, high);
}

inline constexpr double minimumBpm = 20.0;
inline constexpr double maximumBpm = 999.0;
inline constexpr int firstPlayer = 1;
inline constexpr int lastPlayer = 6;
} // namespace quelto::bindings
