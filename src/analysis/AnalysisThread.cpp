/*
 * Runs a worker that takes layers off a queue, classifies them and passes each outcome to a
 * callback. Callers add jobs under queueLock; run moves the front one out and classifyOne works on
 * it with the lock released, so adding a job does not wait for a classification to end. The same
 * lock guards the callback, and the wake event cuts the idle wait short. The worker is joined in
 * the destructor, before the members it uses are destroyed.
 */
#include "analysis/AnalysisThread.h"

#include "core/QueltoLogger.h"
#include "core/SampleRates.h"

#include <optional>

namespace
{
// Category 1 reads names[0], "drums"; 0 and anything above 3 give "none" instead of indexing
// outside the table.
const char* logName(uint8_t category) noexcept
{
    static constexpr const char* names[] = {"drums", "bass", "other"};
    return category >= 1 && category <= 3 ? names[category - 1] : "none";
}
} // namespace

AnalysisThread::AnalysisThread() : juce::Thread("QueltoAnalysis")
{
    startThread(juce::Thread::Priority::background);
}

AnalysisThread::~AnalysisThread()
{
    signalThreadShouldExit();
    // The exit flag alone would be seen only once the idle wait times out; the signal ends that
    // wait now.
    wake.signal();
    if (!waitForThreadToExit(stopWaitMs))
    {
        // A long layer is still being classified: let it finish rather than kill the thread mid-way.
        QueltoLogger::log("Analysis", "Waiting for a classification in progress before stopping");
        waitForThreadToExit(-1);
    }
}

void AnalysisThread::enqueueJob(const juce::Uuid& riffId, int layerOrder,
                                const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A layer read from a damaged or hostile file can claim any rate. Resampled to the analysis rate, a
    // tiny one would take gigabytes and a huge one would leave nothing, so such a layer is classified as
    // an empty one.
    const bool workable = quelto::isWorkableSampleRate(sampleRate);
    if (!workable)
        QueltoLogger::log("Analysis", "Classifying riff=" + riffId.toString() +
                                          " layerOrder=" + juce::String(layerOrder) +
                                          " as empty: its sample rate of " + juce::String(sampleRate) +
                                          " Hz is outside " + juce::String(quelto::lowestSampleRate, 0) +
                                          " to " + juce::String(quelto::highestSampleRate, 0) + " Hz");
    const juce::ScopedLock hold(queueLock);
    queue.push_back(workable ? Job{riffId, layerOrder, juce::AudioBuffer<float>(buffer), sampleRate}
                             : Job{riffId, layerOrder, {}, NeuralClassifier::analysisRate});
    // The event stays signalled until a wait consumes it, so a job added between the worker's
    // empty check and its wait is not missed.
    wake.signal();
}

void AnalysisThread::setResultCallback(ResultCallback newCallback)
{
    const juce::ScopedLock hold(queueLock);
    callback = std::move(newCallback);
}

void AnalysisThread::clear()
{
    // A job already moved out of the queue is not affected: it is classified and its result still
    // reaches the callback.
    const juce::ScopedLock hold(queueLock);
    queue.clear();
    wake.signal();
}

void AnalysisThread::run()
{
    while (!threadShouldExit())
    {
        std::optional<Job> job;
        {
            const juce::ScopedLock hold(queueLock);
            if (!queue.empty())
            {
                // Moved out rather than copied, which keeps the time under the lock short however
                // long the audio is.
                job.emplace(std::move(queue.front()));
                queue.pop_front();
            }
        }
        if (!job)
        {
            wake.wait(idleWaitMs);
            continue;
        }
        classifyOne(*job);
    }
}

void AnalysisThread::classifyOne(Job& job)
{
    const auto output = classifier.classify(job.audio, job.sampleRate);
    Result result{job.riffId, job.layerOrder, output.category, output.confidence, output.features};
    QueltoLogger::log("Analysis", describe(result, output));

    // Held through the call, so once setResultCallback returns, the callback it replaced is
    // neither running nor called again.
    const juce::ScopedLock hold(queueLock);
    if (callback)
        callback(result);
}

juce::String AnalysisThread::describe(const Result& result, const ClassifierOutput& output)
{
    auto line = "Classified riff=" + result.riffId.toString() +
                " layerOrder=" + juce::String(result.layerOrder) + " category=" + logName(result.category);
    // The cascade's line shows its measurements; for another classifier those would say nothing,
    // so the three probabilities are logged.
    if (juce::String(output.classifierName) == "cascade")
    {
        const auto& f = output.features;
        return line + " centroid=" + juce::String(f.centroidHz, 1) +
               " lowBand=" + juce::String(f.lowBandRatio, 3) + " crest=" + juce::String(f.crestDb, 1) +
               " flatness=" + juce::String(f.flatness, 3) +
               " onsetsPerSec=" + juce::String(f.onsetsPerSec, 1) +
               " attackMs=" + juce::String(f.attackMs, 1) +
               " decayDbPerSec=" + juce::String(f.decayDbPerSec, 1) + " duty=" + juce::String(f.duty, 3) +
               " transient=" + juce::String(f.transient, 3) + " f0stab=" + juce::String(f.f0Stability, 2) +
               " f0drift=" + juce::String(f.f0Drift, 2) + " harm=" + juce::String(f.harmonicRatio, 3);
    }
    const auto& p = output.probabilities;
    return line + " classifier=" + output.classifierName + " probs=[" + juce::String(p[0], 3) + " " +
           juce::String(p[1], 3) + " " + juce::String(p[2], 3) + "]";
}
