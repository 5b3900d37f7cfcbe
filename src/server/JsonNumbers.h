#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

// Conversions of values that arrive from clients, as juce::var converts them, but defined for every input:
// numbers beyond a type's range saturate instead of wrapping or being undefined.
namespace quelto::websocket::json
{
inline double toDouble(const juce::var& value)
{
    return static_cast<double>(value);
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

inline int toInt(const juce::var& value)
{
    if (value.isInt())
        return static_cast<int>(value);
    if (value.isInt64() || value.isDouble() || value.isString())
        return saturatingInt(value.isString() ? value.toString().getDoubleValue() : toDouble(value));
    return static_cast<int>(value); // bools give 1 or 0, anything else 0
}

// Narrows to float; magnitudes beyond the float range become infinities rather than undefined values.
inline float toFloat(const juce::var& value)
{
    const double number = toDouble(value);
    if (std::abs(number) > (double)std::numeric_limits<float>::max())
        return number > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return (float)number;
}

inline bool toBool(const juce::var& value)
{
    return static_cast<bool>(value);
}

inline std::string toText(const juce::var& value)
{
    // An object or array has no text of its own: its description ("Object 0x…") must not become a jam's
    // folder name or a player's name.
    if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return {};
    return value.toString().toStdString();
}
} // namespace quelto::websocket::json
