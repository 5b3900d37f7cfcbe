#pragma once

#include <juce_core/juce_core.h>

// The engine log: one plain-text file per user, "engine.log" in the logs folder, shared by every instance of
// the process. Any thread but the audio thread may log; each line is written whole and flushed before the
// call returns.
class QueltoLogger : public juce::Logger
{
public:
    static constexpr juce::int64 rotationSizeBytes = 5 * 1024 * 1024;

    // The process-wide logger, created (and the old file rotated) on first use.
    static QueltoLogger& getInstance();

    // Writes "[tag] message" through the framework's current logger.
    static void log(const juce::String& tag, const juce::String& message);
    static void logStartup();

    // For tests: a logger on a file of one's choosing, rotated as at start-up.
    explicit QueltoLogger(const juce::File& logFile);

    void logMessage(const juce::String& message) override;
    const juce::File& getLogFile() const noexcept { return file; }

private:
    static juce::String threadTag();
    void rotateIfTooLarge();

    juce::File file;
    juce::CriticalSection writeLock;
};
