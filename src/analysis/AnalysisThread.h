#pragma once

#include "analysis/NewInputClassifier.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

// Classifies captured layers in the background, one at a time and in the order they came, and hands each
// result to a callback. Owned by the session controller of the main instance.
class AnalysisThread : public juce::Thread
{
public:
    struct Job
    {
        juce::Uuid riffId;
        int layerOrder = 0;
        juce::AudioBuffer<float> audio; // an owned copy of every channel
        double sampleRate = 44100.0;
    };

    struct Result
    {
        juce::Uuid riffId;
        int layerOrder = 0;
        uint8_t category = 0; // InstrumentCategory: Drums, Bass or Other
        float confidence = 0.0f;
        DrumClassifierFeatures features; // zero when the network classified
    };

    using ResultCallback = std::function<void(const Result&)>;

    // Reads QUELTO_CLASSIFIER once, here, and starts the thread at background priority.
    AnalysisThread();
    // Asks the thread to stop and waits for it; a classification in progress is finished, never killed.
    // Jobs still queued are dropped without a result.
    ~AnalysisThread() override;

    // Message thread. Copies `buffer` under the queue lock and wakes the thread; never refuses a job. A
    // layer at a rate the instrument does not work at is logged and classified as an empty one.
    void enqueueJob(const juce::Uuid& riffId, int layerOrder, const juce::AudioBuffer<float>& buffer,
                    double sampleRate);
    // Any thread. The callback runs on the analysis thread with the queue lock held, so it must only
    // hand the result on (post it) and never wait for another thread. An empty function removes it.
    void setResultCallback(ResultCallback callback);
    // Drops every queued job.
    void clear();

    // The log line of one classification, after the "[Analysis]" tag that the logger adds.
    static juce::String describe(const Result& result, const ClassifierOutput& output);

private:
    void run() override;
    void classifyOne(Job& job);

    static constexpr int idleWaitMs = 100;
    static constexpr int stopWaitMs = 2000;

    juce::CriticalSection queueLock;
    juce::WaitableEvent wake;
    std::deque<Job> queue;
    ResultCallback callback;
    NewInputClassifier classifier;
};
