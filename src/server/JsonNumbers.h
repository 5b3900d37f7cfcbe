#pragma once

#include "core/Json.h"

#include <juce_core/juce_core.h>

#include <string>

// Conversions of values that arrive from clients, as juce::var converts them, but defined for every input:
// numbers beyond a type's range saturate instead of wrapping or being undefined.
namespace quelto::websocket::json
{
using util::saturatingInt;
using util::toDouble;
using util::toFloat;
using util::toInt;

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
