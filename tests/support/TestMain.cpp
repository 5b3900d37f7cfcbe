#include "ChildRole.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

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

#if defined(__SANITIZE_ADDRESS__)
// The leak check scans each thread's blocks of a loaded module's thread-local storage within bounds that
// it notes from __tls_get_addr, and takes a block that starts 16 bytes into a page for one behind a header
// that only older C libraries wrote: it reads the allocator's own header in front of the block as those
// bounds, and crashes on them ("Tracer caught signal 11") when the main thread's block of the plug-in
// lands there. Where the block lands is fixed by the allocations before it, so any change to a program
// may move one of its tests onto that place, one in 256 for a block of the plug-in's size. This C library
// writes no such header, and the bounds noted for every other block are empty: the check scans nothing
// less without them. Options given in ASAN_OPTIONS still come on top. The runtime looks the function up
// in the program, so it is exported.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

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
