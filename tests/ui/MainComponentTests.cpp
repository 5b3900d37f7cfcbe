#include "ui/MainComponent.h"

#include <gtest/gtest.h>

TEST(MainComponent, PageAddressNamesThePlayerOfThePort)
{
    EXPECT_EQ(MainComponent::pageAddress(3456, true, 42), "http://localhost:3456/?player_id=1&v=42");
    EXPECT_EQ(MainComponent::pageAddress(3460, true, 7), "http://localhost:3460/?player_id=5&v=7");
    EXPECT_EQ(MainComponent::pageAddress(3457, false, 1),
              "http://localhost:3457/?player_id=2&v=1&secondary_instance=true");
    EXPECT_EQ(MainComponent::pageAddress(0, false, 1),
              "http://localhost:0/?player_id=-3455&v=1&secondary_instance=true");
}
