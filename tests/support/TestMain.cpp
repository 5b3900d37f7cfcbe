#include "ChildRole.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with the framework initialised, so tests may use the message thread's queue. A
// copy started as a child runs its one job instead of the tests.
int main(int argc, char** argv)
{
    if (const auto exitCode = quelto::test::runChildRole(argc, argv))
        return *exitCode;
    testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
