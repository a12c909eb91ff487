/*
 * Talks rtnetlink with the kernel. lookup() sends one RTM_GETROUTE request on a fresh socket and
 * reads replies until the message carrying its sequence number arrives. openChangeMonitor() opens
 * a non-blocking socket bound to the change groups, and drain() empties such a socket and reports
 * whether the kernel was among the senders. The only shared state is the sequence counter, which
 * gives concurrent lookups distinct numbers.
 */
#include "Platform/Net/NetlinkRoutes.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pf {

namespace {

// Each lookup takes its own number with fetch_add, so it can recognize its own reply among any
// other messages on the socket.
std::atomic<unsigned> sequence{1};

// IPv4 addresses mapped into IPv6 are looked up as IPv4.
SocketAddress unmapped(const SocketAddress& address) {
    // For a mapped address ::ffff:a.b.c.d, the last four bytes (offset 12) become the IPv4 address
    // and the port is kept; other addresses pass through unchanged.
    if (address.family() != AF_INET6) return address;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.sockaddrPointer());
    if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return address;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = v6->sin6_port;
    std::memcpy(&v4.sin_addr, &v6->sin6_addr.s6_addr[12], 4);
    // Dereferencing is valid because a complete sockaddr_in was just built.
    return *SocketAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
}

}  // namespace

std::optional<NetlinkRoutes::Route> NetlinkRoutes::lookup(const SocketAddress& target) {
    const SocketAddress destination = unmapped(target);
    const void* addressBytes = nullptr;
    std::size_t addressLength = 0;
    if (destination.family() == AF_INET) {
        addressBytes = &reinterpret_cast<const sockaddr_in*>(destination.sockaddrPointer())->sin_addr;
        addressLength = 4;
    } else if (destination.family() == AF_INET6) {
        addressBytes = &reinterpret_cast<const sockaddr_in6*>(destination.sockaddrPointer())->sin6_addr;
        addressLength = 16;
    } else {
        // Families other than IPv4 and IPv6 have no kernel route to ask for.
        return std::nullopt;
    }

    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return std::nullopt;
    // With this timeout, a silent socket makes recvfrom fail, and the loop below ends with no
    // route.
    timeval timeout{2, 0};  // the kernel answers at once; never hang on a broken socket
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // The layout is the netlink header, then the route message, then room for one RTA_DST
    // attribute; the largest attribute, IPv6 at RTA_LENGTH(16) = 20 bytes, fits in 64.
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    const unsigned seq = sequence.fetch_add(1);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = seq;
    request.route.rtm_family = static_cast<unsigned char>(destination.family());
    // A prefix of 32 or 128 bits asks for the route to this single host.
    request.route.rtm_dst_len = static_cast<unsigned char>(addressLength * 8);
    auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = RTA_DST;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(addressLength));
    std::memcpy(RTA_DATA(attribute), addressBytes, addressLength);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<Route> result;
    // A zeroed sockaddr_nl has nl_pid 0, which addresses the kernel; if the send fails, no route
    // is returned.
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0) {
        alignas(nlmsghdr) char answer[8192];
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t size =
                ::recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (size < 0 && errno == EINTR) continue;
            if (size <= 0) break;
            // Datagrams from any sender other than the kernel are skipped, and reading continues.
            if (senderLength < sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0) continue;
            bool done = false;
            const auto received = static_cast<std::size_t>(size);
            for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= received;) {
                auto* message = reinterpret_cast<nlmsghdr*>(answer + offset);
                // A length smaller than a header or running past the datagram ends parsing of this
                // datagram.
                if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > received - offset) break;
                offset += NLMSG_ALIGN(message->nlmsg_len);
                // Replies to other sequence numbers are skipped, but parsing and reading go on.
                if (message->nlmsg_seq != seq) continue;
                done = true;
                // Any reply other than RTM_NEWROUTE, such as NLMSG_ERROR, ends the lookup with no
                // route.
                if (message->nlmsg_type != RTM_NEWROUTE) break;  // an error: no route
                const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
                if (route->rtm_type == RTN_UNREACHABLE || route->rtm_type == RTN_BLACKHOLE ||
                    route->rtm_type == RTN_PROHIBIT || route->rtm_type == RTN_THROW)
                    break;
                Route found;
                found.type = route->rtm_type;
                int length = static_cast<int>(RTM_PAYLOAD(message));
                // RTA_OK and RTA_NEXT shrink `length` as they walk, so the loop stops within the
                // route's payload.
                for (const auto* a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
                    // RTA_VIA carries a next hop of another family; either attribute means the
                    // destination is not on a directly attached link.
                    if (a->rta_type == RTA_GATEWAY || a->rta_type == RTA_VIA) found.hasGateway = true;
                    // The payload size is checked first, so the copy never reads past a short
                    // attribute.
                    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                        std::memcpy(&found.outputInterface, RTA_DATA(a), sizeof(int));
                    }
                }
                result = found;
                break;
            }
            // Only a reply carrying this request's sequence number ends the receive loop.
            if (done) break;
        }
    }
    ::close(fd);
    return result;
}

int NetlinkRoutes::openChangeMonitor() {
    // SOCK_NONBLOCK lets drain() read until the socket is empty without ever blocking.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved because close may change it, so the caller sees bind's failure.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

NetlinkRoutes::Drained NetlinkRoutes::drain(int fd) {
    alignas(nlmsghdr) char buffer[16384];
    Drained result = Drained::Nothing;
    // Keeps reading until EAGAIN. Datagrams from other senders are consumed but leave the result
    // unchanged, so only kernel messages turn Nothing into KernelChanges.
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t size =
            ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (size > 0) {
            if (senderLength >= sizeof sender && sender.nl_family == AF_NETLINK && sender.nl_pid == 0) {
                result = Drained::KernelChanges;
            }
            continue;
        }
        if (size < 0 && errno == EINTR) continue;
        if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return result;
        // ENOBUFS: the kernel dropped messages; the caller re-reads the state anyway.
        if (size < 0 && errno == ENOBUFS) {
            result = Drained::KernelChanges;
            continue;
        }
        // Any other error, or a zero-length read, reports the socket as broken.
        return Drained::Broken;
    }
}

}  // namespace pf
