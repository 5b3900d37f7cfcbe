#pragma once

#include <juce_core/juce_core.h>

namespace quelto::util
{
// True for a JSON object only: the framework's `var::isObject` also holds for arrays.
inline bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}
} // namespace quelto::util
