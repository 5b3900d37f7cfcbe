#pragma once

#include <juce_core/juce_core.h>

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

// Runs the job that argv names, if it names one. Called by the test program's main.
std::optional<int> runChildRole(int argc, char** argv);
} // namespace quelto::test
