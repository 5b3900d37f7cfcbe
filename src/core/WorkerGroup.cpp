/*
 * Runs each piece of work on its own thread, tracked by a list entry until that thread is joined.
 * The thread marks its entry finished under the mutex, and later launches and waits join the
 * marked entries.
 */
#include "core/WorkerGroup.h"

#include <algorithm>
#include <system_error>

namespace quelto
{
WorkerGroup::~WorkerGroup()
{
    waitForAll();
}

bool WorkerGroup::launch(std::function<void()>&& work)
{
    // Held until the thread object is stored: a worker that ends at once must wait for the mutex
    // to mark itself finished, so joinFinished() never meets a finished entry without its thread.
    const std::lock_guard<std::mutex> hold(mutex);
    joinFinished();
    auto& worker = workers.emplace_back();
    worker.work = std::move(work);
    try
    {
        worker.thread = std::thread([this, &worker] {
            worker.work();
            worker.work = nullptr;
            const std::lock_guard<std::mutex> done(mutex);
            worker.finished = true;
            finishedOne.notify_all();
        });
    }
    catch (const std::system_error&)
    {
        // Hands the work back to the caller, then drops the entry, which would never finish and
        // would block waitForAll() for good.
        work = std::move(worker.work);
        workers.pop_back();
        return false;
    }
    return true;
}

void WorkerGroup::waitForAll()
{
    std::unique_lock<std::mutex> wait(mutex);
    finishedOne.wait(wait, [this] { return allFinished(); });
    joinFinished();
}

bool WorkerGroup::waitForAll(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> wait(mutex);
    const bool finished = finishedOne.wait_for(wait, timeout, [this] { return allFinished(); });
    joinFinished();
    return finished;
}

size_t WorkerGroup::size() const
{
    const std::lock_guard<std::mutex> hold(mutex);
    return workers.size();
}

bool WorkerGroup::allFinished() const
{
    return std::all_of(workers.begin(), workers.end(), [](const Worker& worker) { return worker.finished; });
}

// Under `mutex`. A finished worker has let go of the mutex for good and has only its exit left, so the
// join is short and cannot wait on us.
void WorkerGroup::joinFinished()
{
    std::erase_if(workers, [](Worker& worker) {
        if (!worker.finished)
            return false;
        worker.thread.join();
        return true;
    });
}
} // namespace quelto
