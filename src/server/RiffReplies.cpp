/*
 * Turns client requests about riffs into JSON text by appending to one string, with no state kept
 * between calls. The peaks reply asks a lookup for one riff at a time, while the page reply reads
 * the list only inside the visitor's callback, so its entries and total come from the same view of
 * the history. Numbers with decimals go through formatFixed, and text that came from the client
 * goes through quoteJson.
 */
#include "server/RiffReplies.h"

#include "core/Riff.h"
#include "server/JsonNumbers.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace quelto::websocket
{
namespace
{
template <typename List>
void appendIntegers(std::string& out, const List& values)
{
    out += '[';
    // The cast lets one template serve lists of different integer types; an empty list gives [].
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? "," : "") + std::to_string((long long)values[i]);
    out += ']';
}

void appendBools(std::string& out, const std::vector<bool>& values)
{
    out += '[';
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? "," : "") + std::string(values[i] ? "true" : "false");
    out += ']';
}

// The id goes in without quoteJson, so riffIdToText must yield text that needs no JSON escaping.
void appendPageEntry(std::string& out, const Riff& riff)
{
    out += R"({"id":")" + quelto::riffIdToText(riff.id).toStdString() + R"(","layers":)" +
           std::to_string(riff.layers) + R"(,"bpm":)" + formatFixed(riff.bpm, 2) + R"(,"isLoaded":)" +
           (riff.audioLoaded.load() ? "true" : "false");
    out += R"(,"layerPlayerIds":)";
    appendIntegers(out, riff.layerPlayerIds);
    out += R"(,"layerOrder":)";
    appendIntegers(out, riff.layerOrder);
    out += R"(,"layerLocked":)";
    appendBools(out, riff.layerLocked);
    out += R"(,"layerInstrumentCategories":)";
    appendIntegers(out, riff.layerInstrumentCategories);
    out += R"(,"layerClassificationOrigins":)";
    appendIntegers(out, riff.layerClassificationOrigins);
    out += R"(,"layerCompositeRoles":)";
    appendIntegers(out, riff.layerCompositeRoles);
    out += '}';
}

// A missing key counts as 0 and a negative value is raised to 0, so the later casts to size_t
// cannot wrap to a huge number.
int nonNegativeInt(const juce::var& request, const char* key)
{
    return std::max(0, json::toInt(request.getProperty(juce::Identifier(key), 0)));
}
} // namespace

std::string formatFixed(double value, int decimals)
{
    constexpr double largest = 1.0e12; // far beyond any peak or tempo; keeps the scaled value integral
    // This must come before the clamp, which would pass NaN through to llround.
    if (!std::isfinite(value))
        value = 0.0;
    value = std::clamp(value, -largest, largest);
    // With 6 decimals the largest scaled value is 1e18, which still fits a long long; a seventh
    // would overflow it.
    const double scale = std::pow(10.0, decimals);
    const long long scaled = std::llround(std::abs(value) * scale); // halves round away from zero
    const long long whole = scaled / (long long)scale;
    const long long fraction = scaled % (long long)scale;
    char text[48];
    // Printing integers keeps the decimal point independent of the locale, unlike %f. The sign is
    // written apart because the whole part may be 0: -0.125 with 2 decimals scales to 13 and
    // prints -0.13, while -0.001 scales to 0 and prints 0.00. Padding turns a fraction of 5 into
    // 05.
    std::snprintf(text, sizeof(text), "%s%lld.%0*lld", (value < 0 && scaled != 0) ? "-" : "", whole, decimals,
                  fraction);
    return text;
}

std::string quoteJson(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text)
    {
        if (c == '"' || c == '\\')
            out += {'\\', (char)c};
        else if (c < 0x20)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        }
        else
            out += (char)c;
    }
    return out + "\"";
}

std::string buildRiffPeaksReply(const juce::var& request, const PeaksLookup& peaksOf)
{
    std::string out = R"({"type":"RIFF_PEAKS","peaks":[)";
    bool first = true;
    // Each riff is answered once: a frame that names one riff thousands of times would otherwise make a
    // reply a hundred times its size, built on the worker.
    std::set<juce::Uuid> answered;
    // A missing or non-array "riffIds" leaves the list of peaks empty, and the reply is still
    // valid JSON.
    if (const auto* ids = request.getProperty("riffIds", {}).getArray())
        for (const auto& element : *ids)
        {
            const auto idText = element.toString();
            const juce::Uuid id(idText);
            if (answered.contains(id))
                continue;
            const auto peaks = peaksOf(id);
            if (peaks.empty())
                continue;
            answered.insert(id);
            // The id is echoed in the client's own spelling, though duplicates are recognised by
            // the parsed Uuid. The comma depends on entries written, so skipped ids leave no gap.
            out += (first ? "" : ",") + std::string(R"({"id":)") + quoteJson(idText.toStdString()) +
                   R"(,"waveformPeaks":[)";
            first = false;
            for (size_t layer = 0; layer < peaks.size(); ++layer)
            {
                out += layer > 0 ? ",[" : "[";
                for (size_t i = 0; i < peaks[layer].size(); ++i)
                    out += (i > 0 ? "," : "") + formatFixed(peaks[layer][i], 6);
                out += ']';
            }
            out += "]}";
        }
    return out + "]}";
}

std::string buildRiffPageReply(const juce::var& request, const RiffVisitor& withRiffs)
{
    const int offset = nonNegativeInt(request, "offset");
    const int count = nonNegativeInt(request, "count");
    std::string entries;
    size_t total = 0;
    // The callback fills locals by reference, so withRiffs must run it before returning.
    withRiffs([&](const std::vector<Riff>& riffs) {
        total = riffs.size();
        // The newest riff is last in the list. With 10 riffs, offset 3 and count 4, end is 7 and
        // indices 3 to 6 are sent; an offset of 20 gives end 0 and no entries, and a count above
        // end is cut to end.
        const size_t end = total - std::min<size_t>((size_t)offset, total);
        const size_t length = std::min<size_t>((size_t)count, end);
        for (size_t i = end - length; i < end; ++i)
        {
            if (i > end - length)
                entries += ',';
            appendPageEntry(entries, riffs[i]);
        }
    });
    return R"({"type":"RIFF_PAGE","offset":)" + std::to_string(offset) + R"(,"total":)" +
           std::to_string(total) + R"(,"riffs":[)" + entries + "]}";
}
} // namespace quelto::websocket
