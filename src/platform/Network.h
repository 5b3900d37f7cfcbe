#pragma once

// What the host's network offers. Any thread; keeps nothing.
namespace quelto::platform
{
// Whether a TCP socket can be bound to the IPv6 loopback (::1). False on a host or in a container whose
// IPv6 is turned off.
bool hasIpv6Loopback() noexcept;
} // namespace quelto::platform
