#include "engine/instruments/DrumSlots.h"
#include "support/OfflineHost.h"
#include "support/ResidentMemory.h"
#include "system/InstrumentRig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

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

using quelto::test::residentBytes;

// A host may ask for a rate no device runs at: the plug-in stays silent and small rather than taking
// gigabytes for its histories, or none, and plays again at the next real rate.
TEST(OfflineHost, ARateNoDeviceRunsAtLeavesThePluginSilentAndSmall)
{
    quelto::test::InstrumentRig rig;
    ASSERT_TRUE(rig.ready()) << rig.problem();
    rig.command(R"({"type":"SET_MIDI_ROUTING_MODE","mode":1})"); // by channel
    const auto kick = [&] {
        rig.ringOut();
        return quelto::test::peakOf(rig.hit(1, quelto::firstDrumNote, 0.2));
    };
    EXPECT_GT(kick(), 0.05f);

    for (const double rate : {1.2e6, 0.0, -48000.0})
    {
        SCOPED_TRACE(rate);
        const auto before = residentBytes();
        rig.host.prepare(rate, rig.block);
        EXPECT_EQ(kick(), 0.0f);
        EXPECT_LT(residentBytes() - before, 64L << 20);

        rig.host.prepare(48000.0, rig.block);
        EXPECT_GT(kick(), 0.05f);
    }
}
