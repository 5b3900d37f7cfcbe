#include "support/OfflineHost.h"

#include <gtest/gtest.h>

// The host itself: the built plug-in loads, takes all buses and steps through blocks of any size.
TEST(OfflineHost, LoadsTheBuiltPluginAndStepsIt)
{
    quelto::test::OfflineHost host;
    ASSERT_TRUE(host.isLoaded()) << host.getError();
    EXPECT_EQ(host.getPlugin().getName(), "Quelto");
    EXPECT_EQ(host.getPlugin().getTotalNumInputChannels(), 16);
    EXPECT_EQ(host.getPlugin().getTotalNumOutputChannels(), 16);
    host.prepare(48000.0, 512);
    host.transport.playing = true;
    const auto out = host.render(48000, [](int block) { return 31 + (block * 97) % 480; });
    EXPECT_EQ(out.getNumSamples(), 48000);
    EXPECT_EQ(host.transport.timeInSamples, 48000);
    EXPECT_NEAR(host.transport.ppqPosition, 2.0, 1e-9);
}
