/*
 * Checks how a LAN address is picked from a list of interfaces, and which external addresses the
 * updater agrees to open, all without a server. The first two tests run tables of inputs against
 * expected answers. The last one uses an update trigger that is kept between calls, so its steps
 * have to stay in order: nothing registered, registered, cleared.
 */
#include "ServerFixture.h"

#include "server/LanAddress.h"
#include "server/Updater.h"

#include <gtest/gtest.h>

using quelto::net::chooseLanAddress;
using quelto::net::InterfaceAddress;

TEST(LanAddress, PrefersAPrivateAddressOnAWiredOrWirelessInterface)
{
    struct Case
    {
        std::vector<InterfaceAddress> interfaces;
        std::string chosen;
    };
    const Case cases[] = {
        {{{"lo0", "127.0.0.1", true}, {"en0", "192.168.1.20", true}, {"utun2", "10.8.0.5", true}},
         "192.168.1.20"},
        {{{"en1", "203.0.113.7", true}, {"bridge100", "192.168.2.1", true}}, "203.0.113.7"},
        {{{"en0", "10.0.0.5", true}, {"en5", "192.168.0.9", true}}, "10.0.0.5"},
        {{{"en0", "169.254.10.10", true}, {"lo0", "127.0.0.1", true}}, ""},
        {{{"utun0", "10.8.0.2", true}}, "10.8.0.2"},
        {{{"en0", "192.168.1.20", false}}, "192.168.1.20"},
        {{{"docker0", "172.17.0.1", true}, {"eth0", "192.168.1.7", true}}, "192.168.1.7"},
        {{{"veth1a2b", "10.1.0.1", true}, {"br-5f3a", "172.18.0.1", true}, {"wlan0", "10.0.0.12", true}},
         "10.0.0.12"},
        {{{"virbr0", "192.168.122.1", true},
          {"tap0", "10.2.0.1", true},
          {"wg0", "10.3.0.1", true},
          {"eth1", "8.8.4.4", true}},
         "8.8.4.4"},
        {{{"eth0", "not an address", true}, {"", "192.168.5.5", true}}, "192.168.5.5"},
        {{}, ""},
    };
    // One row has no interfaces, so the failure message must check for that before it reads the
    // first name.
    for (const auto& c : cases)
        EXPECT_EQ(chooseLanAddress(c.interfaces), c.chosen)
            << (c.interfaces.empty() ? "" : c.interfaces[0].name);
    EXPECT_FALSE(quelto::net::detectLanAddress().empty());
}

TEST(Updater, OnlyAddressesUnderTheMakersPrefixesAreAllowed)
{
    const quelto::updater::Addresses addresses{"https://code.example/quelto", "https://quelto.example",
                                               "https://code.example/quelto/releases/latest"};
    // A prefix has to end at a boundary: after "/quelto" the address may stop or go on with "/",
    // while "-evil" and "x" make it another path. Scheme and host are compared with their case.
    // Dot segments and backslashes are refused in percent-encoded form too.
    const std::pair<const char*, bool> cases[] = {
        {"https://code.example/quelto", true},
        {"https://code.example/quelto/releases/tag/v1", true},
        {"https://quelto.example#download", true},
        {"https://quelto.example?from=app", true},
        {"https://code.example/quelto-evil", false},
        {"https://code.example/queltox", false},
        {"http://code.example/quelto", false},
        {"https://CODE.example/quelto", false},
        {"https://elsewhere.example", false},
        {"https://code.example/quelto/../other", false},
        {"https://code.example/quelto/%2e%2E/other", false},
        {"https://code.example/quelto/.", false},
        {"https://code.example/quelto\\..\\other", false},
        {"https://code.example/quelto/%5cother", false},
        {"https://code.example/quelto/$(touch x)", false},
        {"https://code.example/quelto/a\nb", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(quelto::updater::isAllowedExternalUrl(url, addresses), allowed) << url;

    const quelto::updater::Addresses unset{"", "", ""};
    EXPECT_FALSE(quelto::updater::isAllowedExternalUrl("https://anything", unset))
        << "an empty prefix allows nothing";
}

TEST(Updater, ARefusedAddressOpensNothingAndTheTriggerRunsWhenRegistered)
{
    LogCapture log;
    EXPECT_FALSE(quelto::updater::openExternalUrl("https://elsewhere.example/$(reboot)"));
    EXPECT_FALSE(quelto::updater::openExternalUrl("https://elsewhere.example/\n[Updater] Launching"));
    // The line feed is logged as a space, so what follows it cannot pass for a log line of its
    // own.
    EXPECT_EQ(log.count("[Updater] Blocked disallowed external URL: https://elsewhere.example/ [Updater]"),
              1);
    for (const auto& line : log.all())
        EXPECT_FALSE(line.containsChar('\n')) << line;
    EXPECT_FALSE(quelto::updater::launchStandaloneUpdateHelper("https://elsewhere.example"));

    EXPECT_FALSE(quelto::updater::triggerStandaloneUpdateIfRegistered());
    int runs = 0;
    quelto::updater::registerStandaloneUpdateTrigger([&] { ++runs; });
    EXPECT_TRUE(quelto::updater::triggerStandaloneUpdateIfRegistered());
    // An empty function clears the trigger. It must not outlive this test, because the lambda
    // refers to the local runs.
    quelto::updater::registerStandaloneUpdateTrigger({});
    EXPECT_FALSE(quelto::updater::triggerStandaloneUpdateIfRegistered());
    EXPECT_EQ(runs, 1);
}
