#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace quelto
{
// Short-lived worker threads that their owner waits for. Each worker is joined, not detached: once a wait
// returns true, or the group is destroyed, no thread of the group runs any more, not even the last steps
// of its way out (the work's captures, its thread-local objects), so an owner that goes next leaves none
// of its threads behind.
//
// Threads: launch and the waits from any thread but a worker of the group; never the audio thread.
class WorkerGroup
{
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    // Waits for every worker.
    ~WorkerGroup();

    // Runs `work` on a thread of its own; what `work` holds is freed on that thread before the work counts
    // as done. Joins the workers that have finished. When no thread can be started it returns false and
    // leaves `work` with the caller, not run.
    bool launch(std::function<void()>&& work);

    // Waits until every worker launched so far has finished, and joins it.
    void waitForAll();
    // The same, at most `timeout`; returns whether every worker finished. Those that did are joined.
    bool waitForAll(std::chrono::milliseconds timeout);

    // Workers launched and not yet joined.
    size_t size() const;

private:
    struct Worker
    {
        std::function<void()> work; // the worker's own while it runs
        std::thread thread;
        bool finished = false;
    };

    bool allFinished() const;
    void joinFinished();

    mutable std::mutex mutex;
    std::condition_variable finishedOne;
    std::list<Worker> workers; // guarded by `mutex`; a worker's own entry holds still while it runs
};
} // namespace quelto
