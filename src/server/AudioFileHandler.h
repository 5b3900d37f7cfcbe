#pragma once

#include <CivetServer.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

// "/audio/riff/RIFF/layer/N" streams the FLAC file of one layer of a riff of the open jam;
// "/log/TEXT" appends one line to the classification log. Answers every request and closes the connection.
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
    // The answer to one decoded request path, without touching the connection. For tests.
    Answer answer(const juce::String& path);

private:
    Answer answerLog(const juce::String& text);
    Answer answerAudio(const juce::String& rest);
    juce::String currentJamFolder() const;

    const juce::File logFile;
    std::mutex logMutex;
    mutable std::mutex providerMutex;
    std::shared_ptr<const JamFolderProvider> provider;
};

// The file that holds the classification log: "classification_log.csv" in the instrument's logs folder.
juce::File classificationLogFile();
