#pragma once

#include <optional>

#include "Platform/Net/SocketAddress.h"

namespace pf {

// The kernel's routing table over rtnetlink: the route the kernel would use for an
// address, and a socket that hears every link, address and route change.
// Thread rule: stateless; safe from any thread.
class NetlinkRoutes {
public:
    struct Route {
        unsigned char type = 0;   // RTN_UNICAST, RTN_LOCAL, …
        bool hasGateway = false;  // false: the destination is on a directly attached link
        int outputInterface = 0;  // 0 when none
    };

    // The route to `destination`, or none when the kernel has none (unreachable,
    // blackhole and prohibit routes count as none).
    static std::optional<Route> lookup(const SocketAddress& destination);
    // A non-blocking netlink socket subscribed to link, address and route changes of both
    // families, or -1 with errno set.
    static int openChangeMonitor();
    // Reads and drops every message waiting on a monitor socket; false once it is broken.
    static bool drain(int fd);
};

}  // namespace pf
