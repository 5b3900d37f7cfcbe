#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

class Riff;

// The two replies that a worker builds itself, by plain concatenation, for one client.
namespace quelto::websocket
{
using PeaksLookup = std::function<std::vector<std::vector<float>>(const juce::Uuid&)>;
using RiffVisitor = std::function<void(const std::function<void(const std::vector<Riff>&)>&)>;

// "RIFF_PEAKS" for the ids of the request's "riffIds"; ids without peaks yield no entry.
std::string buildRiffPeaksReply(const juce::var& request, const PeaksLookup& peaksOf);
// "RIFF_PAGE": "count" riffs ending "offset" riffs before the newest, oldest first.
std::string buildRiffPageReply(const juce::var& request, const RiffVisitor& withRiffs);

// Fixed-point text with `decimals` digits, rounded half away from zero; non-finite values print as 0.
std::string formatFixed(double value, int decimals);
// `text` as a JSON string literal, quotes included.
std::string quoteJson(const std::string& text);
} // namespace quelto::websocket
