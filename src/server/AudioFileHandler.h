#pragma once

#include "server/ClassificationLog.h"

#include <CivetServer.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

// "/audio/riff/RIFF/layer/N" streams the FLAC file of one layer of a riff of the open jam;
// "/log/TEXT" appends one line to the classification log, within each client's rate (429 beyond it).
// Answers every request and closes the connection.
//
// Threads: requests on any worker thread; setJamFolderProvider on the message thread, at any time.
class AudioFileHandler : public CivetHandler
{
public:
    using JamFolderProvider = std::function<juce::String()>;

    // `logFile` is the classification log; the folder is created on the first line.
    explicit AudioFileHandler(juce::File logFile);

    bool handleGet(CivetServer* server, mg_connection* connection) override;

    void setJamFolderProvider(JamFolderProvider provider);

    struct Answer
    {
        int status = 404;
        juce::String body;
        juce::File file; // set for a layer file to stream
    };
    // The answer to one decoded request path from `client` (its address) at the millisecond counter
    // `nowMs`, without touching the connection. For tests.
    Answer answer(const juce::String& path, const std::string& client = {}, uint32_t nowMs = 0);

private:
    Answer answerLog(const juce::String& text, const std::string& client, uint32_t nowMs);
    Answer answerAudio(const juce::String& rest);
    juce::String currentJamFolder() const;

    ClassificationLog log;
    mutable std::mutex providerMutex;
    std::shared_ptr<const JamFolderProvider> provider;
};

// The file that holds the classification log: "classification_log.csv" in the instrument's logs folder.
juce::File classificationLogFile();
