#include "platform/Network.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quelto::platform
{
bool hasIpv6Loopback() noexcept
{
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    loopback.sin6_port = 0; // any free port: only the address is in question
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0;
    close(probe);
    return bound;
}
} // namespace quelto::platform
