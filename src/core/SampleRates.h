#pragma once

namespace quelto
{
// The sample rates the instrument works at: from the lowest a sound card offers to the highest. Outside
// them a buffer of seconds would take no room or many gigabytes, so a host or a file at such a rate is
// refused with a log line.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;

// False for rates outside the range and for NaN.
constexpr bool isWorkableSampleRate(double rate) noexcept
{
    return rate >= lowestSampleRate && rate <= highestSampleRate;
}
} // namespace quelto
