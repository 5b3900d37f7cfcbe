/*
 * Serves two kinds of GET request: layer audio streamed from the jam folder, and text lines added
 * to the classification log. handleGet decodes the path and passes it to answer, which picks
 * answerLog or answerAudio by prefix and returns a status, body and file without writing to the
 * connection. handleGet then streams the file or sends the body. Worker threads share the log and
 * the folder provider, which is guarded by providerMutex because it can be replaced while requests
 * run.
 */
#include "server/AudioFileHandler.h"

#include "core/Json.h"
#include "core/Riff.h"
#include "platform/Folders.h"
#include "session/LayerIdentity.h"

#include "server/ClientText.h"

#include <civetweb.h>
#include <cstring>

namespace
{
constexpr int numLayerSlots = 8;
constexpr int copyChunkBytes = 8192;

void sendResponse(mg_connection* connection, int status, const juce::String& body)
{
    // Content-Length counts UTF-8 bytes, so the size is taken after the conversion: "é" is one
    // character but two bytes.
    const auto utf8 = body.toStdString();
    mg_printf(connection,
              "HTTP/1.1 %d\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: text/plain\r\nContent-Length: "
              "%d\r\nConnection: close\r\n\r\n%s",
              status, (int)utf8.size(), utf8.c_str());
}

void streamFile(mg_connection* connection, const juce::File& file)
{
    juce::FileInputStream in(file);
    // The length goes into the header, so an unreadable or empty file must be found here, while a
    // 500 can still be sent.
    const auto size = in.openedOk() ? in.getTotalLength() : 0;
    if (size <= 0)
        return sendResponse(connection, 500, {});
    mg_printf(
        connection,
        "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: audio/flac\r\nContent-Length: "
        "%lld\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n",
        (long long)size);
    char chunk[copyChunkBytes];
    // A read of 0 or less ends the loop; a 20000-byte file goes out as 8192, 8192 and 3616 bytes.
    for (int got; (got = in.read(chunk, copyChunkBytes)) > 0;)
        mg_write(connection, chunk, (size_t)got);
}

bool hasControlCharacters(const juce::String& text)
{
    for (const auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// Names that come from a client become parts of file names; these allow nothing that could leave the folder.
bool isRiffIdText(const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 36 && text.containsOnly("0123456789abcdefABCDEF-");
}

// The content id of one slot from the riff's manifest, or empty.
juce::String contentIdFromManifest(const juce::File& jamFolder, const juce::String& riffId, int layer)
{
    const auto manifest = jamFolder.getChildFile("riff_" + riffId + ".json");
    if (!manifest.existsAsFile())
        return {};
    const auto json = quelto::util::parseJson(manifest.loadFileAsString());
    // Text that is not a JSON object, or has no layerIds array, is handled like a missing
    // manifest.
    const auto* ids = json.getDynamicObject() != nullptr ? json["layerIds"].getArray() : nullptr;
    if (ids == nullptr || ids->size() <= layer)
        return {};
    const auto id = (*ids)[layer].toString();
    return quelto::layer_identity::isValidLayerId(id) ? id : juce::String();
}

} // namespace

juce::File classificationLogFile()
{
    return quelto::platform::queltoLogsFolder().getChildFile("classification_log.csv");
}

AudioFileHandler::AudioFileHandler(juce::File logFile) : log(std::move(logFile)) {}

bool AudioFileHandler::handleGet(CivetServer*, mg_connection* connection)
{
    const auto path = quelto::websocket::requestPath(connection);
    const auto* info = mg_get_request_info(connection);
    const std::string client = info != nullptr ? info->remote_addr : "";
    const auto result =
        path.has_value() ? answer(*path, client, juce::Time::getMillisecondCounter()) : Answer{400, {}, {}};
    // A 200 alone does not mean a file: an appended log line is answered with 200 and the body OK.
    if (result.status == 200 && result.file != juce::File())
        streamFile(connection, result.file);
    else
        sendResponse(connection, result.status, result.body);
    return true;
}

void AudioFileHandler::setJamFolderProvider(JamFolderProvider newProvider)
{
    auto shared = std::make_shared<const JamFolderProvider>(std::move(newProvider));
    const std::lock_guard lock(providerMutex);
    provider = std::move(shared);
}

juce::String AudioFileHandler::currentJamFolder() const
{
    // The shared pointer is copied under the lock and called after it, so a slow provider does not
    // hold up setJamFolderProvider, and one that is replaced meanwhile stays alive until its call
    // returns.
    std::shared_ptr<const JamFolderProvider> current;
    {
        const std::lock_guard lock(providerMutex);
        current = provider;
    }
    return current != nullptr && *current ? (*current)() : juce::String();
}

AudioFileHandler::Answer AudioFileHandler::answer(const juce::String& path, const std::string& client,
                                                  uint32_t nowMs)
{
    if (path.startsWith("/log/"))
        return answerLog(path.substring(5), client, nowMs);
    if (path.startsWith("/audio/"))
        return answerAudio(path.substring(7));
    return {404, {}, {}};
}

AudioFileHandler::Answer AudioFileHandler::answerLog(const juce::String& text, const std::string& client,
                                                     uint32_t nowMs)
{
    // A decoded line feed or other control character would forge or break lines of the log.
    if (hasControlCharacters(text))
        return {400, {}, {}};
    switch (log.append(text, client, nowMs))
    {
    case ClassificationLog::Result::appended:
        return {200, "OK", {}};
    case ClassificationLog::Result::overRate:
        return {429, "Too many log lines", {}};
    case ClassificationLog::Result::unwritable:
        break;
    }
    return {500, "Cannot open log file", {}};
}

AudioFileHandler::Answer AudioFileHandler::answerAudio(const juce::String& rest)
{
    {
        // This lock must be released before currentJamFolder is called, because that takes the
        // same non-recursive mutex and would deadlock.
        const std::lock_guard lock(providerMutex);
        if (provider == nullptr || !*provider)
            return {503, {}, {}};
    }
    // For "/audio/riff/ab12/layer/3" the rest is "riff/ab12/layer/3", which gives the id ab12 and
    // slot 3.
    const auto parts = juce::StringArray::fromTokens(rest, "/", "");
    if (parts.size() < 4 || parts[0] != "riff" || parts[2] != "layer")
        return {400, {}, {}};
    const auto& riffId = parts[1];
    const int layer = parts[3].getIntValue();
    // Both values are checked before they reach a path or an array index: slots 0 to 7 pass, -1
    // and 8 do not.
    if (layer < 0 || layer >= numLayerSlots || !isRiffIdText(riffId))
        return {400, {}, {}};
    const auto jamFolderPath = currentJamFolder();
    // juce::File expects an absolute path, so an empty or relative answer from the provider ends
    // in 503 before one is built.
    if (jamFolderPath.isEmpty() || !juce::File::isAbsolutePath(jamFolderPath))
        return {503, {}, {}};
    const juce::File jamFolder(jamFolderPath);
    const auto file = quelto::layer_identity::layerFileFor(
        jamFolderPath, contentIdFromManifest(jamFolder, riffId, layer), juce::Uuid(riffId), layer);
    if (!file.existsAsFile())
        return {404, {}, {}};
    if (file.getSize() <= 0)
        return {500, {}, {}};
    return {200, {}, file};
}
