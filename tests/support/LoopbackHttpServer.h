#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <thread>

namespace quelto::test
{
// A tiny HTTP/1.0 server on 127.0.0.1 for tests of code that downloads: each path answers with a status
// and a body, or is cut off half-way to mimic a lost connection.
class LoopbackHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        juce::MemoryBlock body;
        bool cutHalfway = false;
        juce::String location; // for redirects
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();

    void serve(const juce::String& path, Answer answer);
    juce::String url(const juce::String& path) const;

private:
    void run();
    void answer(juce::StreamingSocket& client);

    juce::StreamingSocket listener;
    std::map<juce::String, Answer> answers;
    std::mutex mutex;
    std::atomic<bool> stopping{false};
    std::thread thread;
    int port = 0;
};
} // namespace quelto::test
