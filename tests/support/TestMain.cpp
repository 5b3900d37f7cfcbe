#include "ChildRole.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if defined(__SANITIZE_ADDRESS__)
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#endif

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// The framework's threads are detached, so one that was just stopped may still be on its way out of the
// process when the program ends; the leak check that runs then suspends every thread, and can crash on one
// that is half gone. The program waits for its other threads to leave first, for a few seconds at most.
void waitForTheOtherThreadsToLeave()
{
    using clock = std::chrono::steady_clock;
    const auto giveUp = clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        std::error_code error;
        int threads = 0;
        for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
             task.increment(error))
            ++threads;
        if (error || threads <= 1 || clock::now() > giveUp)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
#endif
} // namespace

// Every test program runs with the framework initialised, so tests may use the message thread's queue. A
// copy started as a child runs its one job instead of the tests.
int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    // Registered now, so that it runs after the singletons made during the tests are destroyed, and before
    // the leak check, which was registered before the program started.
    std::atexit(waitForTheOtherThreadsToLeave);
#endif
    if (const auto exitCode = quelto::test::runChildRole(argc, argv))
        return *exitCode;
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
