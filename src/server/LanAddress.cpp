#include "server/LanAddress.h"

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <ifaddrs.h>
#include <net/if.h>
#include <string_view>

namespace quelto::net
{
namespace
{
// Loopback, tunnels, bridges, containers and virtual machines: not where a performer's tablet is.
constexpr std::array<std::string_view, 18> kVirtual{"lo",      "utun",   "bridge", "awdl", "llw", "vmnet",
                                                    "vboxnet", "docker", "ipsec",  "ppp",  "gif", "anpi",
                                                    "veth",    "br-",    "virbr",  "tun",  "tap", "wg"};
// Wired and wireless interfaces, as the systems name them.
constexpr std::array<std::string_view, 3> kPhysical{"en", "eth", "wl"};

bool startsWithAny(const std::string& name, const auto& prefixes)
{
    for (const auto prefix : prefixes)
        if (name.starts_with(prefix))
            return true;
    return false;
}

bool isVirtualInterface(const std::string& name)
{
    return startsWithAny(name, kVirtual);
}

bool isPrivate(unsigned a, unsigned b)
{
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}
} // namespace

std::string chooseLanAddress(const std::vector<InterfaceAddress>& interfaces)
{
    std::string best, fallback;
    int bestScore = -1;
    for (const auto& entry : interfaces)
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(entry.address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
            continue;
        if (a == 0 || a == 127 || (a == 169 && b == 254))
            continue;
        if (fallback.empty())
            fallback = entry.address;
        if (!entry.up || isVirtualInterface(entry.name))
            continue;
        const int score = (isPrivate(a, b) ? 1 : 0) + (startsWithAny(entry.name, kPhysical) ? 2 : 0);
        if (score > bestScore)
        {
            best = entry.address;
            bestScore = score;
        }
    }
    return best.empty() ? fallback : best;
}

std::string detectLanAddress()
{
    std::vector<InterfaceAddress> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0)
    {
        for (const auto* entry = list; entry != nullptr; entry = entry->ifa_next)
        {
            if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr)
                continue;
            const bool up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
            interfaces.push_back({entry->ifa_name != nullptr ? entry->ifa_name : "", text, up});
        }
        freeifaddrs(list);
    }
    const auto chosen = chooseLanAddress(interfaces);
    return chosen.empty() ? "localhost" : chosen;
}
} // namespace quelto::net
