#pragma once

#include <juce_core/juce_core.h>

#include <bit>
#include <cstdint>

namespace quelto::state
{
// The change memory of a published topic: h = 31 h + v over the topic's values, in 64-bit wrap-around
// arithmetic. Equal values give equal fingerprints, so an unchanged topic costs no JSON work.
class Fingerprint
{
public:
    Fingerprint& value(uint64_t v) noexcept
    {
        h = 31u * h + v;
        return *this;
    }
    Fingerprint& flag(bool v) noexcept { return value(v ? 1u : 0u); }
    Fingerprint& integer(int64_t v) noexcept { return value(static_cast<uint64_t>(v)); }
    Fingerprint& word(uint32_t v) noexcept { return value(v); }
    Fingerprint& real(float v) noexcept { return value(std::bit_cast<uint32_t>(v)); }
    Fingerprint& real(double v) noexcept { return value(std::bit_cast<uint64_t>(v)); }
    // For values that move continuously, where only whole steps are worth a message.
    Fingerprint& truncated(float v, float scale = 1.0f) noexcept
    {
        return integer(static_cast<int64_t>(v * scale));
    }
    Fingerprint& text(const juce::String& v) noexcept { return integer(static_cast<int32_t>(v.hashCode())); }

    uint64_t get() const noexcept { return h; }

private:
    uint64_t h = 0;
};
} // namespace quelto::state
