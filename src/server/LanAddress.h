#pragma once

#include <string>
#include <vector>

// The address under which performers' browsers reach this host on the local network.
namespace quelto::net
{
struct InterfaceAddress
{
    std::string name;    // the interface, for example eth0 or wlan0; empty when the system gives none
    std::string address; // IPv4, dotted decimal
    bool up = false;     // both up and running
};

// The chosen address of this host, or "localhost". Any thread; keeps nothing.
std::string detectLanAddress();
// A private address on a wired or wireless interface first; then any usable one; empty when none.
std::string chooseLanAddress(const std::vector<InterfaceAddress>& interfaces);
} // namespace quelto::net
