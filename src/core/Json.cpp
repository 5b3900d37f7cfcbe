#include "core/Json.h"

#include <cstdlib>
#include <locale.h>

namespace quelto::util
{
namespace
{
// The "C" locale, made once, so that a decimal point is a point whatever the process's locale says.
locale_t numericLocale()
{
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return locale;
}

bool isDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Counts the digits from `p` on, leaving out leading zeros, and moves `p` past them.
int significantDigits(juce::String::CharPointerType& p)
{
    int count = 0;
    for (; isDigit(*p); ++p)
        if (count > 0 || *p != '0')
            ++count;
    return count;
}
} // namespace

double numberFromText(const juce::String& text)
{
    const auto utf8 = text.toRawUTF8();
    // Only decimal numbers: a hexadecimal one reads as its leading 0, as the framework reads it.
    const auto* start = utf8;
    while (juce::CharacterFunctions::isWhitespace(*start))
        ++start;
    if (*start == '+' || *start == '-')
        ++start;
    if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X'))
        return 0.0;
    char* end = nullptr;
    const double number = strtod_l(utf8, &end, numericLocale());
    return end == utf8 ? 0.0 : number;
}

bool jsonNumbersAreReadable(const juce::String& text)
{
    constexpr int longestIntegerPart = 18, longestExponent = 8;
    bool inString = false;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = *p;
        if (inString)
        {
            if (c == '\\')
                ++p; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            if (!p.isEmpty())
                ++p;
            continue;
        }
        if (c == '"')
        {
            inString = true;
            ++p;
            continue;
        }
        if (!isDigit(c))
        {
            ++p;
            continue;
        }
        if (significantDigits(p) > longestIntegerPart)
            return false;
        if (*p == '.')
            significantDigits(++p);
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (significantDigits(p) > longestExponent)
                return false;
        }
    }
    return true;
}

juce::var parseJson(const juce::String& text)
{
    return jsonNumbersAreReadable(text) ? juce::JSON::parse(text) : juce::var();
}
} // namespace quelto::util
