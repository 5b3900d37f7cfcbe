/*
 * Appends log lines to a file, each with the time and a tag for the calling thread. The static
 * calls go through the framework's logger, so they reach logMessage only while this object is
 * installed as the current one. Rotation runs in the constructor alone, so the file can outgrow
 * its limit while the process runs.
 */
#include "core/QueltoLogger.h"

#include "platform/Folders.h"
#include "platform/ThreadPriority.h"

QueltoLogger& QueltoLogger::getInstance()
{
    static QueltoLogger instance(quelto::platform::queltoLogsFolder().getChildFile("engine.log"));
    return instance;
}

QueltoLogger::QueltoLogger(const juce::File& logFile) : file(logFile)
{
    file.getParentDirectory().createDirectory();
    rotateIfTooLarge();
}

void QueltoLogger::rotateIfTooLarge()
{
    if (!file.existsAsFile() || file.getSize() <= rotationSizeBytes)
        return;
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y-%m-%d_%H-%M-%S");
    file.moveFileTo(file.getSiblingFile(file.getFileName() + "." + stamp));
}

void QueltoLogger::log(const juce::String& tag, const juce::String& message)
{
    juce::Logger::writeToLog("[" + tag + "] " + message);
}

void QueltoLogger::logStartup()
{
    log("SYSTEM", "Application Startup");
}

juce::String QueltoLogger::threadTag()
{
    if (const auto name = quelto::platform::currentThreadName(); name.isNotEmpty())
        return "[" + name + "] ";
    return "[tid" + juce::String(quelto::platform::currentThreadId()) + "] ";
}

void QueltoLogger::logMessage(const juce::String& message)
{
    const auto time = juce::Time::getCurrentTime().toString(true, true, true, false);
    const auto line = "[" + time + "] " + threadTag() + message + "\n";
    const juce::ScopedLock hold(writeLock);
    // Opens at the end of an existing file, so earlier lines stay. A failed open drops the line
    // without a report.
    juce::FileOutputStream out(file, 256);
    if (out.openedOk())
        out.writeText(line, false, false, nullptr);
}
