#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>

namespace quelto::test
{
// A test can run a copy of its own program as a child that does one job and exits, for instance to be
// killed half-way. The job is registered under a name at namespace scope:
//     const quelto::test::ChildRole saver{"saver", [] { ...; return 0; }};
// and the parent starts childCommand("saver"). The test program then runs that job instead of its tests,
// with the framework initialised, and exits with what it returns.
class ChildRole
{
public:
    using Job = int (*)();
    ChildRole(const char* name, Job job);
};

// The command line that runs this test program as the named child.
juce::StringArray childCommand(const char* name);

// A child started without waiting for it, whose standard output the parent reads as it comes, so that a
// test acts at a moment the child announces instead of after a guessed delay. Its standard error is
// discarded. The destructor kills the child if it still runs.
class RunningChild
{
public:
    explicit RunningChild(const juce::StringArray& command);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    bool isStarted() const noexcept { return pid > 0; }
    // Waits at most `timeout` for the child to write `line` as a whole line; false when it did not, or
    // ended first.
    bool waitForLine(const juce::String& line, std::chrono::milliseconds timeout);
    // Kills the child and reaps it; true when it was still running until then.
    bool kill();
    // Everything the child wrote so far.
    const juce::String& getOutput() const noexcept { return output; }

private:
    int pid = -1;
    int pipe = -1;
    juce::String output;
    int linesSeen = 0;
};

// Runs the job that argv names, if it names one. Called by the test program's main.
std::optional<int> runChildRole(int argc, char** argv);
} // namespace quelto::test
