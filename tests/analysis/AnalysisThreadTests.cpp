/*
 * Queues layers on an AnalysisThread and checks both the results it hands to a callback and the
 * lines it logs. A Recorder stands at both ends: it stores results from the callback and, as
 * juce's current logger, the log lines, with one mutex over both lists because the worker thread
 * writes while the test reads. Tests block in waitFor until enough results are in, then hold the
 * lock to inspect them. The Recorder is declared before the thread, so it is destroyed after it
 * and the worker never calls into a dead object.
 */
#include "Signals.h"

#include "analysis/AnalysisThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// Collects the results the thread hands over, and the log lines it writes.
struct Recorder : juce::Logger
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<AnalysisThread::Result> results;
    juce::StringArray lines;

    // The logger is a process-wide raw pointer that juce does not own, so only one Recorder may be
    // alive at a time.
    Recorder() { juce::Logger::setCurrentLogger(this); }
    ~Recorder() override { juce::Logger::setCurrentLogger(nullptr); }

    void logMessage(const juce::String& message) override
    {
        const std::lock_guard hold(lock);
        lines.add(message);
    }
    void add(const AnalysisThread::Result& r)
    {
        const std::lock_guard hold(lock);
        results.push_back(r);
        // Notifying under the lock keeps the waiting test from returning and destroying the
        // condition variable while it is still in use here.
        changed.notify_all();
    }
    // Returns false on timeout. The predicate is checked before sleeping, so results that arrived
    // earlier count too. Log lines wake nobody.
    bool waitFor(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [&] { return results.size() >= count; });
    }
};

juce::AudioBuffer<float> shortLayer()
{
    return quelto::test::decayingBursts(22050, 5512, 44100.0);
}
} // namespace

TEST(AnalysisThread, ClassifiesJobsInOrderAndLogsEachOne)
{
    Recorder recorder;
    AnalysisThread thread;
    thread.setResultCallback([&](const AnalysisThread::Result& r) { recorder.add(r); });
    // Each default-constructed Uuid is random, so a swapped or repeated job shows up in the id
    // checks.
    const juce::Uuid first, second;
    thread.enqueueJob(first, 3, shortLayer(), 44100.0);
    thread.enqueueJob(second, 7, quelto::test::sine(96000, 110.0, 48000.0), 48000.0);
    ASSERT_TRUE(recorder.waitFor(2));

    // Declared after the thread, so the lock is released before the thread is destroyed and a
    // worker still logging cannot block on it.
    const std::lock_guard hold(recorder.lock);
    EXPECT_EQ(recorder.results[0].riffId, first);
    EXPECT_EQ(recorder.results[0].layerOrder, 3);
    EXPECT_EQ(recorder.results[1].riffId, second);
    EXPECT_EQ(recorder.results[1].layerOrder, 7);
    for (const auto& r : recorder.results)
    {
        EXPECT_GE(r.category, 1);
        EXPECT_LE(r.category, 3);
        EXPECT_EQ(r.features.durationSec, 0.0f); // the network measures no cascade features
    }
    // Only results were waited for, so this needs each job's line to be logged before its callback
    // runs.
    ASSERT_EQ(recorder.lines.size(), 2);
    EXPECT_TRUE(recorder.lines[0].startsWith("[Analysis] Classified riff=" + first.toString() +
                                             " layerOrder=3 category="));
    EXPECT_TRUE(recorder.lines[0].contains(" classifier=cnn probs=["));
}

TEST(AnalysisThread, StoppingFinishesTheJobInHandAndDropsTheRest)
{
    Recorder recorder;
    {
        AnalysisThread thread;
        thread.setResultCallback([&](const AnalysisThread::Result& r) {
            recorder.add(r);
            // This only sets a flag and does not wait, so the worker can call it on itself without
            // deadlock.
            thread.signalThreadShouldExit(); // as the destructor would, while jobs are still queued
        });
        for (int i = 0; i < 4; ++i)
            thread.enqueueJob(juce::Uuid(), i, quelto::test::decayingBursts(8 * 44100, 11025, 44100.0),
                              44100.0);
        ASSERT_TRUE(recorder.waitFor(1));
    }
    // The inner scope has ended and the thread with it, so the counts below are final.
    const std::lock_guard hold(recorder.lock);
    EXPECT_EQ(recorder.results.size(), 1u);
    EXPECT_EQ(recorder.lines.size(), 1);
}

TEST(AnalysisThread, WithoutACallbackResultsAreLoggedAndDropped)
{
    Recorder recorder;
    {
        AnalysisThread thread;
        thread.enqueueJob(juce::Uuid(), 1, shortLayer(), 44100.0);
        // With no callback there is nothing for waitFor to count, so the log is polled, for about
        // 2 s at most. The lock is dropped on every pass to let the worker write.
        for (int i = 0; i < 200; ++i)
        {
            juce::Thread::sleep(10);
            const std::lock_guard hold(recorder.lock);
            if (!recorder.lines.isEmpty())
                break;
        }
    }
    EXPECT_EQ(recorder.lines.size(), 1);
}

TEST(AnalysisThread, LogLinesNameTheCategoryAndTheClassifiersFigures)
{
    AnalysisThread::Result result;
    // A fixed id lets the whole line be compared exactly.
    result.riffId = juce::Uuid("0123456789abcdef0123456789abcdef");
    result.layerOrder = 12;
    ClassifierOutput cnn;
    cnn.classifierName = "cnn";
    cnn.probabilities = {0.5f, 0.25f, 0.25f};
    // Categories 0 and 4 lie on either side of the named ones and both read as "none".
    const std::pair<uint8_t, const char*> names[] = {
        {0, "none"}, {1, "drums"}, {2, "bass"}, {3, "other"}, {4, "none"}};
    for (const auto& [category, name] : names)
    {
        result.category = category;
        EXPECT_EQ(AnalysisThread::describe(result, cnn),
                  juce::String("Classified riff=0123456789abcdef0123456789abcdef layerOrder=12 category=") +
                      name + " classifier=cnn probs=[0.500 0.250 0.250]");
    }

    // The figures come from the classifier output, not from result.features, which stays unset
    // here. Most have more digits than are printed, to pin the rounding: 412.34 gives 412.3 and
    // 0.0456 gives 0.046.
    ClassifierOutput cascade;
    cascade.classifierName = "cascade";
    auto& f = cascade.features;
    f.centroidHz = 412.34f, f.lowBandRatio = 0.5f, f.crestDb = 12.26f, f.flatness = 0.0456f,
    f.onsetsPerSec = 4.0f;
    f.attackMs = 11.6f, f.decayDbPerSec = 51.8f, f.duty = 0.75f, f.transient = 0.3333f,
    f.f0Stability = 1.234f;
    f.f0Drift = -0.5f, f.harmonicRatio = 0.6789f;
    result.category = 2;
    EXPECT_EQ(AnalysisThread::describe(result, cascade),
              "Classified riff=0123456789abcdef0123456789abcdef layerOrder=12 category=bass centroid=412.3 "
              "lowBand=0.500 crest=12.3 flatness=0.046 onsetsPerSec=4.0 attackMs=11.6 decayDbPerSec=51.8 "
              "duty=0.750 transient=0.333 f0stab=1.23 f0drift=-0.50 harm=0.679");
}

// A layer file can claim any rate. One the instrument does not work at is answered as an empty layer is,
// with a log line, instead of being resampled into gigabytes or into nothing.
TEST(AnalysisThread, ALayerAtAnAbsurdRateIsClassifiedAsAnEmptyOne)
{
    Recorder recorder;
    AnalysisThread thread;
    thread.setResultCallback([&](const AnalysisThread::Result& r) { recorder.add(r); });
    // The reference answer: a truly empty layer at an ordinary rate, queued first so that it
    // becomes results[0].
    thread.enqueueJob(juce::Uuid(), 0, {}, 44100.0);
    // NaN needs its own case because it compares false with every limit, so a plain "too low or
    // too high" test would let it through.
    const double rates[] = {1e-6,
                            1.0,
                            7999.0,
                            384001.0,
                            1e12,
                            0.0,
                            -48000.0,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (const double rate : rates)
        thread.enqueueJob(juce::Uuid(), 1, shortLayer(), rate);
    ASSERT_TRUE(recorder.waitFor(1 + std::size(rates), 60000));

    const std::lock_guard hold(recorder.lock);
    const auto& empty = recorder.results[0];
    // Results keep the queue's order, so result i belongs to rates[i - 1].
    for (size_t i = 1; i < recorder.results.size(); ++i)
    {
        EXPECT_EQ(recorder.results[i].category, empty.category) << "at " << rates[i - 1] << " Hz";
        EXPECT_EQ(recorder.results[i].confidence, empty.confidence) << "at " << rates[i - 1] << " Hz";
    }
    // The empty layer logs one line and each refused rate two, the notice and the classification:
    // 1 + 2 * 9 = 19.
    EXPECT_EQ(recorder.lines.size(), 1 + 2 * int(std::size(rates)));
    for (const auto& line : recorder.lines)
        EXPECT_TRUE(line.contains("Classified riff=") || line.contains(" as empty: its sample rate of "))
            << line;
}
