#pragma once

#include "core/Json.h"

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

using util::saturatingInt;
using util::toInt;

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
