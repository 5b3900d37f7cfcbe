#pragma once

#include <civetweb.h>
#include <juce_core/juce_core.h>

#include <cstring>

#include <optional>
#include <string>

// Text that arrives from clients: frames, request paths. The framework's strings assume valid UTF-8 and read
// past the end of anything else, so every such text is checked before it becomes one.
namespace quelto::websocket
{
inline std::optional<juce::String> decodeUtf8(const char* data, size_t length)
{
    if (data == nullptr || length > (size_t)std::numeric_limits<int>::max() ||
        !juce::CharPointer_UTF8::isValidString(data, (int)length))
        return std::nullopt;
    return juce::String::fromUTF8(data, (int)length);
}

// The request's decoded path without its query, or nothing when it is not UTF-8.
inline std::optional<juce::String> requestPath(const mg_connection* connection)
{
    const auto* info = mg_get_request_info(connection);
    if (info == nullptr || info->local_uri == nullptr)
        return juce::String();
    return decodeUtf8(info->local_uri, std::strlen(info->local_uri));
}

// Client text for a log line: at most `maxBytes` bytes, cut at a character boundary, control characters
// shown as spaces, so that no client can write a line of its own into the log.
inline juce::String forLog(const juce::String& text, size_t maxBytes)
{
    auto bytes = text.toStdString();
    if (bytes.size() > maxBytes)
    {
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xc0) == 0x80)
            --cut;
        bytes.resize(cut);
    }
    for (auto& c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return juce::String::fromUTF8(bytes.data(), (int)bytes.size());
}

// A command's type as a log line shows it: any text a client chose, so cut short and on one line.
inline juce::String typeForLog(const std::string& type)
{
    constexpr size_t longestLoggedType = 64;
    return forLog(juce::String(type), longestLoggedType);
}
} // namespace quelto::websocket
