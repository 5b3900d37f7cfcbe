/*
 * Appends client lines to a size-limited CSV file. One mutex covers the whole of append, so the
 * rate check, the change of file, the header and the line itself happen as one step for concurrent
 * callers.
 */
#include "server/ClassificationLog.h"

namespace
{
const char* const header = "timestamp,riffId,layerIdx,classification\r\n";
}

ClassificationLog::ClassificationLog(juce::File file_) : file(std::move(file_)) {}

ClassificationLog::Result ClassificationLog::append(const juce::String& line, const std::string& client,
                                                    uint32_t nowMs)
{
    const auto text = line + "\n";
    const auto bytes = (size_t)text.getNumBytesAsUTF8();
    const std::lock_guard lock(mutex);
    if (!withinRate(client, bytes, nowMs))
        return Result::overRate;
    file.getParentDirectory().createDirectory();
    startNewFileIfFull(bytes);
    // Must follow the change of file: once the full file is moved away, the new one gets its
    // header here.
    if (!file.existsAsFile())
        file.replaceWithText(header, false, false, nullptr);
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return Result::unwritable;
    out.writeText(text, false, false, nullptr);
    out.flush();
    return Result::appended;
}

// Called under mutex.
bool ClassificationLog::withinRate(const std::string& client, size_t bytes, uint32_t nowMs)
{
    // Expired windows are cleared out only when a new client meets a full table; known clients
    // keep their entry.
    if (windows.size() >= maxClientsPerWindow && !windows.contains(client))
        std::erase_if(windows,
                      [nowMs](const auto& entry) { return nowMs - entry.second.startMs >= windowMs; });
    if (windows.size() >= maxClientsPerWindow && !windows.contains(client))
        return false;
    auto& window = windows[client];
    if (window.spent == 0 || nowMs - window.startMs >= windowMs)
        window = {nowMs, 0};
    // With 10000 bytes spent, a line of 6384 still fits and one of 6385 is refused.
    if (window.spent + bytes > clientBytesPerSecond)
        return false;
    window.spent += bytes;
    return true;
}

// Called under mutex.
void ClassificationLog::startNewFileIfFull(size_t bytes)
{
    if (file.existsAsFile() && file.getSize() + (juce::int64)bytes > maxFileBytes)
        file.moveFileTo(getPreviousFile());
}
