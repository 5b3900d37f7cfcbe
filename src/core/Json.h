#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelto::util
{
// True for a JSON object only: the framework's `var::isObject` also holds for arrays.
inline bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// Truncates toward zero and saturates at the int range; NaN gives 0.
inline int saturatingInt(double number)
{
    if (std::isnan(number))
        return 0;
    constexpr double lowest = (double)std::numeric_limits<int>::min();
    constexpr double highest = (double)std::numeric_limits<int>::max();
    return (int)std::trunc(std::clamp(number, lowest, highest));
}

// A number from a file or a client as an int, as the framework converts it, but defined for every value:
// numbers beyond the int range saturate instead of being undefined.
inline int toInt(const juce::var& value)
{
    if (value.isInt())
        return static_cast<int>(value);
    if (value.isInt64() || value.isDouble() || value.isString())
        return saturatingInt(value.isString() ? value.toString().getDoubleValue()
                                              : static_cast<double>(value));
    return static_cast<int>(value); // bools give 1 or 0, anything else 0
}

// Narrows to float; magnitudes beyond the float range become infinities rather than undefined values.
inline float toFloat(const juce::var& value)
{
    const double number = static_cast<double>(value);
    if (std::abs(number) > (double)std::numeric_limits<float>::max())
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float)number;
}
} // namespace quelto::util
