/*
 * Checks the text of the riff replies without a server: a parsed request and local data go in, and
 * the reply is compared as a whole string or parsed back. Page replies get the history through a
 * visitor, peak replies get their values from a lookup by id. Whole strings are compared where key
 * order and number format matter, parsed ones where only positions or ids do.
 */
#include "core/Riff.h"
#include "server/RiffReplies.h"

#include <gtest/gtest.h>

using namespace quelto::websocket;

namespace
{
std::vector<Riff> historyOf(int count)
{
    std::vector<Riff> riffs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        riffs[(size_t)i].layers = i; // the position, to find it again in the reply
    return riffs;
}

// The reply must hold a "riffs" array, since getArray returns null for anything else.
std::vector<int> positionsIn(const std::string& reply)
{
    const auto json = juce::JSON::parse(juce::String(reply));
    std::vector<int> positions;
    for (const auto& riff : *json["riffs"].getArray())
        positions.push_back((int)riff["layers"]);
    return positions;
}

// Lends the history to the builder by reference for the length of the visit.
std::string page(const std::vector<Riff>& riffs, const char* request)
{
    return buildRiffPageReply(
        juce::JSON::parse(request),
        [&](const std::function<void(const std::vector<Riff>&)>& visit) { visit(riffs); });
}

std::vector<int> range(int first, int last)
{
    std::vector<int> values;
    for (int i = first; i <= last; ++i)
        values.push_back(i);
    return values;
}
} // namespace

TEST(RiffReplies, PagesCountBackFromTheNewestRiff)
{
    const auto riffs = historyOf(100);
    // The offset skips riffs from the newest end, but a page lists them oldest first: 40 of 100
    // gives positions 60 to 99. Skipping 95 leaves only 0 to 4, so the page is shorter than asked.
    EXPECT_EQ(positionsIn(page(riffs, R"({"offset":0,"count":40})")), range(60, 99));
    EXPECT_EQ(positionsIn(page(riffs, R"({"offset":95,"count":40})")), range(0, 4));
    // An offset past the end comes back unchanged with an empty list, and the total still tells
    // the real size. Negative values, as in the next check, count as 0.
    EXPECT_EQ(page(riffs, R"({"offset":150,"count":40})"),
              R"({"type":"RIFF_PAGE","offset":150,"total":100,"riffs":[]})");
    EXPECT_EQ(page(riffs, R"({"offset":-3,"count":-2})"),
              R"({"type":"RIFF_PAGE","offset":0,"total":100,"riffs":[]})");
    EXPECT_EQ(page({}, R"({})"), R"({"type":"RIFF_PAGE","offset":0,"total":0,"riffs":[]})");
}

TEST(RiffReplies, APageEntryDescribesTheRiffOnOneLine)
{
    std::vector<Riff> riffs(1);
    auto& riff = riffs[0];
    riff.id = juce::Uuid("0123456789abcdef0123456789abcdef");
    riff.layers = 2;
    // Exactly halfway between two results at two decimals: the reply must say 97.13, where
    // rounding half to even would give 97.12.
    riff.bpm = 97.125;
    riff.audioLoaded = false;
    riff.layerPlayerIds = {1, 3};
    riff.layerOrder = {0, 1};
    riff.layerLocked = {false, true};
    riff.layerInstrumentCategories = {1, 2};
    riff.layerClassificationOrigins = {4, 0};
    riff.layerCompositeRoles = {0, 2};
    EXPECT_EQ(
        page(riffs, R"({"count":1})"),
        R"({"type":"RIFF_PAGE","offset":0,"total":1,"riffs":[{"id":"0123456789abcdef0123456789abcdef",)"
        R"("layers":2,"bpm":97.13,"isLoaded":false,"layerPlayerIds":[1,3],"layerOrder":[0,1],)"
        R"("layerLocked":[false,true],"layerInstrumentCategories":[1,2],"layerClassificationOrigins":[4,0],)"
        R"("layerCompositeRoles":[0,2]}]})");
}

TEST(RiffReplies, PeaksAnswerOnlyTheIdsThatHaveThemWithTheIdEscaped)
{
    const juce::Uuid known("0123456789abcdef0123456789abcdef");
    const PeaksLookup peaksOf = [&](const juce::Uuid& id) {
        return id == known ? std::vector<std::vector<float>>{{0.5f, 0.0078125f}, {-0.25f}}
                           : std::vector<std::vector<float>>{};
    };
    // The lookup has no peaks for "ffff", so that id is left out of the reply altogether instead
    // of getting an empty entry.
    const auto reply = buildRiffPeaksReply(
        juce::JSON::parse(R"({"riffIds":["ffff","0123456789abcdef0123456789abcdef"]})"), peaksOf);
    EXPECT_EQ(reply, R"({"type":"RIFF_PEAKS","peaks":[{"id":"0123456789abcdef0123456789abcdef",)"
                     R"("waveformPeaks":[[0.500000,0.007813],[-0.250000]]}]})");
    EXPECT_EQ(buildRiffPeaksReply(juce::JSON::parse("{}"), peaksOf), R"({"type":"RIFF_PEAKS","peaks":[]})");

    // An id that is not a riff's is copied into the reply as a JSON string, whatever it holds.
    const PeaksLookup always = [](const juce::Uuid&) { return std::vector<std::vector<float>>{{1.0f}}; };
    // Once parsed, this id holds quotes, braces, a backslash and a line feed. Copied without
    // escaping, its first quote would end the string and the rest would be read as JSON of its
    // own.
    const auto hostile =
        buildRiffPeaksReply(juce::JSON::parse(R"({"riffIds":["x\"},{\"type\":\"ERROR\"}\\\n"]})"), always);
    const auto parsed = juce::JSON::parse(juce::String(hostile));
    ASSERT_TRUE(parsed.isObject()) << hostile;
    EXPECT_EQ(parsed["type"].toString(), "RIFF_PEAKS");
    EXPECT_EQ(parsed["peaks"][0]["id"].toString(), "x\"},{\"type\":\"ERROR\"}\\\n");
}

// A riff of eight layers has about 4.6 kB of peaks; a frame of 1 MiB can name it 29000 times, and the
// reply named it as often, 133 MB built on the worker. Each riff is answered once, where it is first named.
TEST(RiffReplies, PeaksAnswerEachRiffOnce)
{
    // Each value is written as "0.500000" with a comma, 9 bytes, so 64 values in eight layers come
    // to about 4.6 kB.
    const PeaksLookup eightLayers = [](const juce::Uuid& id) {
        return id.isNull() ? std::vector<std::vector<float>>{}
                           : std::vector<std::vector<float>>(8, std::vector<float>(64, 0.5f));
    };
    // 10001 ids name two riffs. The upper-case spelling is the same Uuid as the lower-case one, so
    // repeats must be found by the parsed id and not by its text; the reply keeps the spelling
    // that came first.
    std::string ids = R"("0123456789abcdef0123456789abcdef")";
    for (int i = 0; i < 5000; ++i)
        ids += R"(,"0123456789ABCDEF0123456789ABCDEF","ffffffffffffffffffffffffffffffff")";
    const auto reply = buildRiffPeaksReply(juce::JSON::parse(R"({"riffIds":[)" + ids + "]}"), eightLayers);
    const auto parsed = juce::JSON::parse(juce::String(reply));
    ASSERT_EQ(parsed["peaks"].size(), 2) << reply.size() << " bytes";
    EXPECT_EQ(parsed["peaks"][0]["id"].toString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(parsed["peaks"][1]["id"].toString(), "ffffffffffffffffffffffffffffffff");
}

TEST(RiffReplies, FixedPointRoundsHalfAwayFromZero)
{
    // 0.0078125 at six decimals is 7812.5 millionths, which becomes 7813, and its negative mirrors
    // that. A negative value that rounds to zero loses its sign, NaN is written as zero, and 1e300
    // is held at 1e12.
    const std::tuple<double, int, const char*> cases[] = {
        {0.5, 6, "0.500000"},          {0.0078125, 6, "0.007813"},     {-0.0078125, 6, "-0.007813"},
        {97.125, 2, "97.13"},          {-0.0000001, 6, "0.000000"},    {120.0, 2, "120.00"},
        {std::nan(""), 6, "0.000000"}, {1e300, 2, "1000000000000.00"},
    };
    for (const auto& [value, decimals, expected] : cases)
        EXPECT_EQ(formatFixed(value, decimals), expected) << value;
}
