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

// The number that `text` starts with, after any white space, as the framework reads a number from a
// string, or 0 when it starts with none. The framework's own reading is undefined for exponents of ten
// digits or more; this one gives infinity or 0 for numbers beyond the double range, and reads the same in
// every locale.
double numberFromText(const juce::String& text);

// Whether every number in the JSON text `text` can be read by the framework's parser, whose reading is
// undefined for integer parts of more than 18 significant digits and for exponents of more than 8. Text
// inside strings is not looked at; the text need not be valid JSON.
bool jsonNumbersAreReadable(const juce::String& text);

// JSON text from a file or a client, parsed by the framework's parser; void, as for text that is no JSON,
// when a number in it is one that the parser cannot read (see jsonNumbersAreReadable).
juce::var parseJson(const juce::String& text);

// A number from a file or a client as a double, as the framework converts it, but defined for every value.
inline double toDouble(const juce::var& value)
{
    return value.isString() ? numberFromText(value.toString()) : static_cast<double>(value);
}

// A number from a file or a client as an int, as the framework converts it, but defined for every value:
// numbers beyond the int range saturate instead of being undefined.
inline int toInt(const juce::var& value)
{
    if (value.isInt())
        return static_cast<int>(value);
    if (value.isInt64() || value.isDouble() || value.isString())
        return saturatingInt(toDouble(value));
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
} // namespace quelto::util
