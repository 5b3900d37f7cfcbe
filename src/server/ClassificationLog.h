#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The log that "/log/TEXT" appends to: a header line, then each line as a client sent it. Anyone on the
// network can write to it, so it is kept from filling the disk that the takes are saved on: a file that
// would pass maxFileBytes becomes the one previous file ("….1", replacing the one before) and a new file
// begins, and each client may add at most clientBytesPerSecond.
//
// Threads: any worker thread; appends are serialised.
class ClassificationLog
{
public:
    static constexpr juce::int64 maxFileBytes = 5 * 1024 * 1024; // as the engine log
    static constexpr size_t clientBytesPerSecond = 16384;
    static constexpr uint32_t windowMs = 1000;
    static constexpr size_t maxClientsPerWindow = 64; // what the rate remembers, whoever sends

    enum class Result
    {
        appended,
        overRate,
        unwritable,
    };

    // The folder is created on the first line.
    explicit ClassificationLog(juce::File file);

    // Appends `line` and a line feed for `client` (its address) at the millisecond counter `nowMs`.
    Result append(const juce::String& line, const std::string& client, uint32_t nowMs);

    const juce::File& getFile() const { return file; }
    juce::File getPreviousFile() const { return file.getSiblingFile(file.getFileName() + ".1"); }

private:
    struct Window
    {
        uint32_t startMs = 0;
        size_t spent = 0;
    };

    bool withinRate(const std::string& client, size_t bytes, uint32_t nowMs);
    void startNewFileIfFull(size_t bytes);

    const juce::File file;
    std::mutex mutex;
    std::map<std::string, Window> windows; // guarded by mutex
};
