// Link is followed only by the standalone application: an instance in a plug-in host stays off the network
// even when a client asks it to join.
#include "PluginRig.h"

#include "engine/tempo/LinkSession.h"

#include <gtest/gtest.h>

namespace
{
// Whether the listener counts `count` peers within `ms` of wall-clock time (discovery runs on its own
// clock), the plug-in playing meanwhile.
bool peersReach(quelto::test::PluginRig& rig, const LinkSession& listener, int count, juce::uint32 ms)
{
    const auto until = juce::Time::getMillisecondCounter() + ms;
    while (juce::Time::getMillisecondCounter() < until)
    {
        rig.play(0.02);
        quelto::test::pumpMessages(20);
        if (listener.numPeers() == count)
            return true;
    }
    return false;
}
} // namespace

TEST(HostedLink, ToggleLinkInAPluginHostJoinsNoSession)
{
    quelto::test::PluginRig rig;
    ASSERT_TRUE(rig.ready()) << rig.why();
    LinkSession listener(120.0);
    listener.enable(true);

    rig.send(R"({"type":"TOGGLE_LINK","enabled":true})");
    EXPECT_FALSE(peersReach(rig, listener, 1, 4000)) << "the hosted instance joined the network";

    // The same wait is long enough to find a peer that does join.
    LinkSession standalone(120.0);
    standalone.enable(true);
    EXPECT_TRUE(peersReach(rig, listener, 1, 4000)) << "no peer is found here at all";
}
