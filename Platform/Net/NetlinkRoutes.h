#pragma once

#include <optional>

#include "Platform/Net/SocketAddress.h"

namespace pf {

// The kernel's routing table over rtnetlink: the route the kernel would use for an
// address, and a socket that hears every link, address and route change. Only messages
// from the kernel (sender port 0) count: any local process may send to a netlink socket.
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
    enum class Drained {
        Nothing,        // no message from the kernel (messages other processes sent are dropped)
        KernelChanges,  // the kernel reported a change (or dropped reports: look again)
        Broken,         // the socket failed
    };
    // Reads and drops every message waiting on a monitor socket.
    static Drained drain(int fd);
};

}  // namespace pf
