#include "core/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quelto::util;

// Numbers in strings read as the framework reads them, but defined for every text and in every locale.
TEST(JsonNumbers, NumbersInTextReadLikeTheFrameworksButSaturate)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* text;
        double number;
    } cases[] = {
        {"12.5", 12.5},
        {"  -3e2 beats", -300.0},
        {"+7", 7.0},
        {"fast", 0.0},
        {"", 0.0},
        {"0x10", 0.0},
        {"1e5058775470", inf},
        {"-1e5058775470", -inf},
        {"1e-5058775470", 0.0},
        {"inf", inf},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberFromText(c.text), c.number) << c.text;
    EXPECT_TRUE(std::isnan(numberFromText("nan")));

    EXPECT_EQ(toInt(juce::var("1e5058775470")), std::numeric_limits<int>::max());
    EXPECT_EQ(toInt(juce::var("-42.9")), -42);
    EXPECT_EQ(toFloat(juce::var("1e5058775470")), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toDouble(juce::var(" 2.25")), 2.25);
}

// The framework's parser overflows on long integer parts and long exponents; such text is found before it
// is parsed, and digits inside strings are left alone.
TEST(JsonNumbers, FindsTheNumbersTheParserCannotRead)
{
    const struct
    {
        const char* text;
        bool readable;
    } cases[] = {
        {R"({"bpm":120})", true},
        {R"({"bpm":123456789012345678})", true},       // eighteen digits
        {R"({"bpm":1234567890123456789})", false},     // nineteen
        {R"({"bpm":-1234567890123456789.5})", false},  // read as an integer first
        {R"({"bpm":000000000000000000000001})", true}, // leading zeros do not count
        {R"({"bpm":0.000000000000000000000000000001})", true},
        {R"({"bpm":1.5e12345678})", true},
        {R"({"bpm":1e123456789})", false},
        {R"({"bpm":1E+5058775470})", false},
        {R"({"bpm":2e-5058775470})", false},
        {R"({"name":"1e5058775470 and 12345678901234567890"})", true},
        {R"({"name":"a \"quoted\" 1e5058775470"})", true},
        {R"({"name":"ends in a backslash\\","bpm":1e5058775470})", false},
        {R"({"name":"never closed 1e5058775470)", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonNumbersAreReadable(c.text), c.readable) << c.text;
}
