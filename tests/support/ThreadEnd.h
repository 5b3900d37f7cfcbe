#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quelto::test
{
// Counts the calling thread in `ended` only at its very end, as its thread-local objects are destroyed,
// after everything it did for its owner and after a pause that gives an owner who does not wait for the
// thread's end time to be seen going on without it.
inline void countThisThreadsEndIn(std::atomic<int>& ended)
{
    struct AtThreadEnd
    {
        std::atomic<int>* ended = nullptr;
        ~AtThreadEnd()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (ended != nullptr)
                ended->fetch_add(1);
        }
    };
    thread_local AtThreadEnd atEnd;
    atEnd.ended = &ended;
}

// The process's threads that still have user space: a thread on its way out leaves it only at its very
// end, once nothing of its own runs any more. Its memory size, the 23rd field of its stat line, is 0 from
// then on.
inline int threadsInUserSpace()
{
    int threads = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error))
    {
        std::ifstream stat(task->path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue; // gone meanwhile
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string field;
        for (int i = 3; i <= 23 && fields >> field; ++i)
        {
        }
        if (field != "0")
            ++threads;
    }
    return threads;
}
} // namespace quelto::test
