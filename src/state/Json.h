#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Small helpers for the published messages: objects keep their keys in insertion order, which is the order
// on the wire, and every message is written in the framework's multi-line form with 15 decimals at most.
namespace quelto::state::json
{
inline constexpr int maxDecimals = 15;

inline std::string write(const juce::var& value)
{
    return juce::JSON::toString(value, false, maxDecimals).toStdString();
}

// Builds one object; `add` returns the builder so that a payload reads as its key table.
class Object
{
public:
    Object() : object(new juce::DynamicObject()) {}
    Object& add(const juce::Identifier& key, const juce::var& value)
    {
        object->setProperty(key, value);
        return *this;
    }
    juce::var get() const { return juce::var(object.get()); }
    operator juce::var() const { return get(); }

private:
    juce::DynamicObject::Ptr object;
};

template <typename Range>
juce::var array(const Range& values)
{
    juce::Array<juce::var> out;
    for (const auto& v : values)
        out.add(juce::var(v));
    return out;
}

// Single-precision values are widened to double, so they keep their single-precision rounding.
inline juce::var reals(const std::vector<float>& values)
{
    juce::Array<juce::var> out;
    for (float v : values)
        out.add(static_cast<double>(v));
    return out;
}

inline juce::var nested(const std::vector<std::vector<float>>& rows)
{
    juce::Array<juce::var> out;
    for (const auto& row : rows)
        out.add(reals(row));
    return out;
}

template <typename Generator>
juce::var arrayOf(int count, Generator&& element)
{
    juce::Array<juce::var> out;
    for (int i = 0; i < count; ++i)
        out.add(element(i));
    return out;
}

// "#RRGGBB" of an ARGB word; the alpha byte is not shown.
inline juce::String colour(uint32_t argb)
{
    return juce::String::formatted("#%06X", static_cast<unsigned>(argb & 0xFFFFFFu));
}

// A message envelope: {"type": type, "data": data}.
inline std::string message(const char* type, const juce::var& data)
{
    return write(Object().add("type", type).add("data", data));
}
} // namespace quelto::state::json
