// Checks reachability against real route changes. It moves into new user and network
// namespaces first (before any thread exists), where it may bring the loopback link up
// and add and remove routes without touching the machine's own network. Prints one line
// per check; exits 0 when all pass, 1 when one fails, 77 when namespaces are not allowed.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <atomic>
#include <memory>
#include <thread>
#include <mutex>

#include "Platform/Net/HostResolver.h"
#include "Platform/Net/ReachabilitySource.h"

namespace {

using pf::ReachabilityFlag::IsDirect;
using pf::ReachabilityFlag::IsLocalAddress;
using pf::ReachabilityFlag::Reachable;

// Counted by check(), and used for the exit status.
int failures = 0;

void check(bool ok, const char* what, std::uint32_t flags) {
    std::printf("%s %s (flags 0x%x)\n", ok ? "ok" : "FAIL", what, flags);
    // Each line is flushed so it reaches the parent's pipe at once.
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Adds or removes an IPv4 route through the loopback link.
bool changeRoute(bool add, const char* destination, unsigned char prefix) {
    // Each call uses a fresh socket and reads a single reply.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[128];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
    // NLM_F_ACK asks for an NLMSG_ERROR reply. On add, CREATE|EXCL makes the call fail if the
    // route already exists.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_INET;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_BOOT;
    // On delete, RT_SCOPE_NOWHERE is the scope given in the request.
    request.route.rtm_scope = add ? RT_SCOPE_LINK : RT_SCOPE_NOWHERE;
    request.route.rtm_type = RTN_UNICAST;
    request.route.rtm_dst_len = prefix;
    auto append = [&](unsigned short type, const void* data, std::size_t size) {
        // Each attribute starts at the aligned end of the message so far, and the length grows to
        // cover it.
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(attribute), data, size);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    };
    in_addr address{};
    ::inet_pton(AF_INET, destination, &address);
    // Prefix 0 leaves out RTA_DST, which makes a default route.
    if (prefix > 0) append(RTA_DST, &address, 4);
    const int loopback = static_cast<int>(::if_nametoindex("lo"));
    // Only an outgoing interface is given, no gateway, so lookups report no gateway and the target
    // gets IsDirect.
    append(RTA_OIF, &loopback, sizeof loopback);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
    alignas(nlmsghdr) char answer[4096];
    const ssize_t size = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    // Success is an NLMSG_ERROR acknowledgement whose error is 0.
    ok = size >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && reply->nlmsg_type == NLMSG_ERROR &&
         static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error == 0;
    ::close(fd);
    return ok;
}

// The flags each source reports, in order.
class Changes {
public:
    void add(std::uint32_t flags) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(flags);
        }
        // Waiters are woken after the lock is released.
        changed_.notify_all();
    }
    // The next reported flags, or 0xffffffff when none come.
    std::uint32_t next() {
        std::unique_lock lock(mutex_);
        // After 30 seconds with nothing reported, next() returns the sentinel, which no expected
        // flag value equals.
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !seen_.empty(); })) return 0xffffffff;
        const std::uint32_t flags = seen_.front();
        seen_.pop_front();
        return flags;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::uint32_t> seen_;
};

}  // namespace

int main() {
    // The new user namespace grants the rights to configure the new network namespace without
    // being root.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::printf("skip: no network namespace (%s)\n", std::strerror(errno));
        return 77;
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The loopback link starts down in a new namespace. The comma expression sets IFF_UP and then
    // writes the flags back.
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request)) != 0) {
        std::printf("skip: cannot bring the loopback link up (%s)\n", std::strerror(errno));
        return 77;
    }

    const auto loopback = pf::ReachabilitySource::forAddress(*pf::SocketAddress::fromString("127.0.0.1"));
    const std::uint32_t local = loopback->flags();
    check(local == (Reachable | IsLocalAddress | IsDirect), "loopback is local and direct", local);
    const auto named = pf::ReachabilitySource::forHostName("localhost");
    // "localhost" resolves to loopback addresses, which also take the shortcut.
    check((named->flags() & Reachable) != 0, "localhost by name is reachable", named->flags());

    const auto target = pf::ReachabilitySource::forAddress(*pf::SocketAddress::fromString("10.77.0.1", 443));
    const auto internet = pf::ReachabilitySource::forInternetConnection();
    // The new namespace has no routes outside lo, so both start at 0.
    check(target->flags() == 0, "no route to 10.77.0.1 at first", target->flags());
    check(internet->flags() == 0, "no Internet at first", internet->flags());

    auto queue = pf::DispatchQueue::makeSerial("reachability-probe");
    // Shared with the handlers: a report already on its way may still arrive after stop().
    const auto targetChanges = std::make_shared<Changes>();
    const auto internetChanges = std::make_shared<Changes>();
    // If the target fails to start, the Internet source is never started.
    const bool started = target->start(queue, [targetChanges](std::uint32_t flags) { targetChanges->add(flags); }) &&
                         internet->start(queue, [internetChanges](std::uint32_t flags) { internetChanges->add(flags); });
    check(started, "change notifications start", 0);
    if (!started) return 1;

    check(changeRoute(true, "10.77.0.0", 24), "route to 10.77.0.0/24 added", 0);
    // Each step waits for its report before making the next change, so reports arrive in order.
    std::uint32_t flags = targetChanges->next();
    // A link-scope route over lo with no gateway gives Reachable|IsDirect.
    check(flags == (Reachable | IsDirect), "the target became reachable", flags);
    check(changeRoute(true, "0.0.0.0", 0), "default route added", 0);
    flags = internetChanges->next();
    // The wildcard path reports only Reachable, even on a direct link.
    check(flags == (Reachable), "the Internet became reachable", flags);
    check(changeRoute(false, "0.0.0.0", 0), "default route removed", 0);
    flags = internetChanges->next();
    check(flags == 0, "the Internet became unreachable", flags);
    check(changeRoute(false, "10.77.0.0", 24), "route to 10.77.0.0/24 removed", 0);
    flags = targetChanges->next();
    check(flags == 0, "the target became unreachable", flags);

    target->stop();
    internet->stop();

    // A burst of route changes costs a host-name source a lookup or two, not one each.
    const auto lookups = std::make_shared<std::atomic<int>>(0);
    // The resolver counts its calls and then resolves normally.
    const auto counted = pf::ReachabilitySource::forHostName("localhost", [lookups](const std::string& name) {
        ++*lookups;
        return pf::HostResolver::resolve(name);
    });
    const auto namedChanges = std::make_shared<Changes>();
    check(counted->start(queue, [namedChanges](std::uint32_t flags) { namedChanges->add(flags); }), "named source starts", 0);
    constexpr int kBurst = 20;
    // Twenty adds and twenty removes: 40 changes, with results not checked.
    for (int i = 0; i < kBurst; ++i) {
        changeRoute(true, "10.78.0.0", 24);
        changeRoute(false, "10.78.0.0", 24);
    }
    // The burst is over and the resolution interval with it: the deferred look has run.
    std::this_thread::sleep_for(pf::ReachabilitySource::kResolutionInterval + std::chrono::seconds(2));
    // Trace: start's baseline resolves once. The first change falls inside the interval, reuses
    // those addresses and schedules one deferred look, which resolves again. That makes 2 lookups.
    const int seen = lookups->load();
    check(seen >= 2 && seen <= 4, "a burst of 40 route changes cost at most three lookups after the first",
          static_cast<std::uint32_t>(seen));
    // flags() resolves once more, but the count was read before.
    check((counted->flags() & Reachable) != 0, "localhost stays reachable", counted->flags());
    counted->stop();
    // Exit 0 only when no check failed.
    return failures == 0 ? 0 : 1;
}
