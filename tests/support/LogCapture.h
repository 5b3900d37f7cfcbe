/*
 * Installs itself as JUCE's current logger for its lifetime and then restores the previous one, so
 * overlapping instances must be destroyed in reverse order; the mutex lets other threads log while
 * a test reads.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// Collects the log lines written while it exists.
class LogCapture : public juce::Logger
{
public:
    LogCapture() : previous(juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(previous); }

    void logMessage(const juce::String& message) override
    {
        const std::lock_guard lock(mutex);
        lines.add(message);
    }
    // Counts matching lines, not occurrences: a line holding the fragment twice adds one.
    int count(const juce::String& fragment) const
    {
        const std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& line : lines)
            n += line.contains(fragment) ? 1 : 0;
        return n;
    }
    juce::StringArray all() const
    {
        const std::lock_guard lock(mutex);
        return lines;
    }

private:
    juce::Logger* previous;
    mutable std::mutex mutex;
    juce::StringArray lines;
};
