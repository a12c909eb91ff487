/*
 * Tests the monitor: the flag-to-status mapping, the factories on loopback, that the source runs
 * only while there are subscriptions, and two behaviours that need a private system state.
 * Statuses records what a subscriber is told and can wait for the next status. The route and
 * refusal tests rerun this same binary as a child, using an environment marker and a gtest filter.
 * The child sets up new namespaces or a system-call filter before any thread starts, then drives
 * the monitor, while the parent only checks the child's exit and output.
 */
#include "Toolkit/Helpers/Reachability/KTReachability.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/seccomp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "Platform/System/Process.h"

// The process environment, copied into the child so it runs with the same settings plus the child
// marker.
extern char** environ;

namespace {

using namespace pf::ReachabilityFlag;
using namespace std::chrono_literals;

// The statuses told to a subscriber, in order; shared with the subscriber, which may be
// called after a test has moved on.
class Statuses {
public:
    // The block captures the shared state rather than the Statuses object, so a call that arrives
    // after the test's Statuses is destroyed still writes into live memory.
    KTReachability::ChangesBlock block() {
        return [state = state_](KTReachabilityStatus status) {
            std::lock_guard lock(state->mutex);
            state->seen.push_back(status);
            state->changed.notify_all();
        };
    }
    // The next status told, or none within the patience.
    std::optional<KTReachabilityStatus> next(std::chrono::seconds patience = 30s) {
        std::unique_lock lock(state_->mutex);
        // The predicate covers spurious wakeups and statuses told before the wait began; an empty
        // result means nothing arrived within the patience.
        if (!state_->changed.wait_for(lock, patience, [&] { return !state_->seen.empty(); }))
            return std::nullopt;
        const KTReachabilityStatus status = state_->seen.front();
        state_->seen.pop_front();
        return status;
    }
    std::size_t count() const {
        std::lock_guard lock(state_->mutex);
        return state_->seen.size();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<KTReachabilityStatus> seen;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Each row is a flag set and the status it must map to; a failure prints the flags in hex.
TEST(KTReachabilityTest, StatusFromFlags) {
    const struct {
        std::uint32_t flags;
        KTReachabilityStatus status;
    } cases[] = {
        {0, KTReachabilityStatusNotReachable},
        {ConnectionRequired | ConnectionOnDemand, KTReachabilityStatusNotReachable},
        {Reachable, KTReachabilityStatusReachable},
        {Reachable | ConnectionRequired, KTReachabilityStatusNotReachable},
        {Reachable | ConnectionRequired | ConnectionOnDemand, KTReachabilityStatusReachable},
        {Reachable | ConnectionRequired | ConnectionOnTraffic, KTReachabilityStatusReachable},
        {Reachable | ConnectionRequired | ConnectionOnTraffic | InterventionRequired,
         KTReachabilityStatusNotReachable},
        {Reachable | ConnectionOnDemand | InterventionRequired, KTReachabilityStatusReachable},
        {Reachable | IsLocalAddress | IsDirect, KTReachabilityStatusReachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTReachability::statusForFlags(c.flags), c.status) << std::hex << c.flags;
}

TEST(KTReachabilityTest, LoopbackIsReachableAndMonitorsAreMade) {
    const auto loopback =
        KTReachability::makeWithAddress(*pf::SocketAddress::fromString("127.0.0.1"));
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->status(), KTReachabilityStatusReachable);
    EXPECT_FALSE(loopback->connectionRequired());
    EXPECT_EQ(loopback->reachabilityFlags() & IsLocalAddress, IsLocalAddress);
    EXPECT_TRUE(KTReachability::makeWithHostName("localhost"));
    // Expects that no source can be made for an empty name, so the factory returns null.
    EXPECT_FALSE(KTReachability::makeWithHostName(""));
    EXPECT_TRUE(KTReachability::makeForInternetConnection());
    EXPECT_EQ(KTReachability::sharedQueue()->label(), "com.brevik.reachability.internal-queue");
}

TEST(KTReachabilityTest, NotificationsRunExactlyWhileThereAreSubscribers) {
    const auto monitor =
        KTReachability::makeWithAddress(*pf::SocketAddress::fromString("127.0.0.1"));
    Statuses statuses;
    // No subscribers yet, so the source has not been started.
    EXPECT_FALSE(monitor->isWatching());
    const pf::UUID first = monitor->subscribeForChangesWithBlock(statuses.block());
    const pf::UUID second = monitor->subscribeForChangesWithBlock(statuses.block());
    EXPECT_NE(first, second);
    // isWatching waits on the shared queue, so both registrations have run before it reads the
    // flag.
    EXPECT_TRUE(monitor->isWatching());
    monitor->unsubscribeForChangesWithToken(first);
    EXPECT_TRUE(monitor->isWatching());
    monitor->unsubscribeForChangesWithToken(second);
    // Only removing the second and last token stops the source.
    EXPECT_FALSE(monitor->isWatching());

    // A token may be used at once, before its registration has run.
    monitor->unsubscribeForChangesWithToken(
        monitor->subscribeForChangesWithBlock(statuses.block()));
    // Subscribe and unsubscribe are posted to the serial queue in that order, so the source starts
    // and stops again before isWatching reads the flag.
    EXPECT_FALSE(monitor->isWatching());
    // Loopback did not change during any subscription, and a start that succeeds tells nothing by
    // itself, so nothing was recorded.
    EXPECT_EQ(statuses.count(), 0u);
}

// The checks below change routes or limits that the whole process shares, so they run in a
// copy of this test program started for the purpose (child mode), in new user and network
// namespaces where it may.
constexpr const char* kChildMode = "QX_KT_REACHABILITY_CHILD";

bool isChild() {
    return std::getenv(kChildMode) != nullptr;
}

// Runs the test named `testName` in a child in `mode` and checks that it passed.
void runInChild(const char* mode, const char* testName) {
    pf::ProcessLaunch launch;
    // Reruns this very executable, found through procfs, limited to the one named test.
    launch.executable = std::filesystem::read_symlink("/proc/self/exe").string();
    launch.arguments = {std::string("--gtest_filter=") + testName};
    std::map<std::string, std::string> environment;
    // Entries without '=' are skipped.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment[kChildMode] = mode;
    launch.environment = environment;
    launch.standardOutput = pf::ProcessLaunch::Stream::Pipe;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    pf::Ref<pf::Error> error;
    const auto result = pf::Process::run(launch, {}, &error);
    ASSERT_TRUE(result) << error->description();
    const std::string output = std::string(result->standardOutput.stringView()) +
                               std::string(result->standardError.stringView());
    // Exit status 77 means the child could not set up its environment; the parent test is then
    // reported as skipped, with the child's output.
    if (result->termination.reason == pf::ProcessTermination::Reason::Exit &&
        result->termination.status == 77)
        GTEST_SKIP() << output;
    EXPECT_TRUE(result->termination.succeeded()) << output;
    // Success alone is not enough: the output must show that the single filtered test passed,
    // which also catches a filter that matched nothing.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Adds or removes an IPv4 route through the loopback link (in the child's namespace).
bool changeRoute(bool add, const char* destination, unsigned char prefix) {
    // A raw rtnetlink socket talks to the kernel routing table directly.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    // The length starts at header plus route message, and each append puts an attribute at the
    // next aligned offset and extends the length. With two 4-byte attributes, each takes
    // RTA_LENGTH(4) = 8 bytes, so the request grows by 16.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = add ? RTM_NEWROUTE : RTM_DELROUTE;
    // NLM_F_ACK asks the kernel to answer with an error message whose code is zero on success;
    // CREATE|EXCL makes adding a route that already exists fail.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0);
    request.route.rtm_family = AF_INET;
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_BOOT;
    // Link scope marks the destination as directly on the loopback link when adding; deletion
    // passes RT_SCOPE_NOWHERE.
    request.route.rtm_scope = add ? RT_SCOPE_LINK : RT_SCOPE_NOWHERE;
    request.route.rtm_type = RTN_UNICAST;
    request.route.rtm_dst_len = prefix;
    auto append = [&](unsigned short type, const void* data, std::size_t size) {
        auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                    NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = type;
        attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(attribute), data, size);
        request.header.nlmsg_len =
            NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
    };
    in_addr address{};
    ::inet_pton(AF_INET, destination, &address);
    append(RTA_DST, &address, 4);
    // The output interface is loopback, so addresses in the added prefix become routable inside
    // the namespace.
    const int loopback = static_cast<int>(::if_nametoindex("lo"));
    append(RTA_OIF, &loopback, sizeof loopback);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = ::sendto(fd, &request, request.header.nlmsg_len, 0,
                       reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >= 0;
    alignas(nlmsghdr) char answer[1024];
    // A failed send skips recv and leaves size negative, so the check below fails.
    const ssize_t size = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    // Success needs a whole acknowledgement: a reply at least as long as a header plus nlmsgerr,
    // of type NLMSG_ERROR, carrying error zero.
    ok = size >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) &&
         reply->nlmsg_type == NLMSG_ERROR &&
         static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error == 0;
    ::close(fd);
    return ok;
}

// Makes socket(AF_NETLINK, …) fail with EACCES for this thread and the threads it starts.
bool refuseNetlinkSockets() {
#if defined(__x86_64__)
    // Classic BPF run on each system call. Calls from another architecture are allowed. socket
    // with family AF_NETLINK returns EACCES, and everything else is allowed. For a call number
    // other than socket, the jump skips three instructions to the final allow.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // No-new-privileges has to be set first, or an unprivileged process may not install a filter.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    // Other architectures get no filter here, so the child exits 77 and the test is skipped.
    return false;
#endif
}

TEST(KTReachabilityChildTest, SubscribersAreToldOfRouteChanges) {
    if (!isChild())
        return runInChild("routes", "KTReachabilityChildTest.SubscribersAreToldOfRouteChanges");
    // The child, before any thread exists: namespaces of its own, loopback up.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        std::_Exit(77);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // A new network namespace starts with loopback down; the comma expression sets IFF_UP on the
    // fetched flags before writing them back.
    if (control < 0 || ::ioctl(control, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &request)) != 0)
        std::_Exit(77);
    ::close(control);

    const auto monitor =
        KTReachability::makeWithAddress(*pf::SocketAddress::fromString("10.77.0.1", 443));
    ASSERT_EQ(monitor->status(), KTReachabilityStatusNotReachable);
    Statuses first, second;
    const pf::UUID token = monitor->subscribeForChangesWithBlock(first.block());
    monitor->subscribeForChangesWithBlock(second.block());
    // Waits on the shared queue, so both subscriptions are in place and the source runs before the
    // route changes.
    ASSERT_TRUE(monitor->isWatching());

    ASSERT_TRUE(changeRoute(true, "10.77.0.0", 24));
    // Each subscriber gets its own call with the new status.
    EXPECT_EQ(first.next(), KTReachabilityStatusReachable);
    EXPECT_EQ(second.next(), KTReachabilityStatusReachable);
    EXPECT_EQ(monitor->status(), KTReachabilityStatusReachable);

    // The unsubscribe is posted to the shared queue before the route removal can produce a change
    // there, so the first token is gone when that change is handled.
    monitor->unsubscribeForChangesWithToken(token);
    ASSERT_TRUE(changeRoute(false, "10.77.0.0", 24));
    EXPECT_EQ(second.next(), KTReachabilityStatusNotReachable);
    // A short patience is enough, since the second subscriber has already been told of this
    // change.
    EXPECT_EQ(first.next(1s), std::nullopt) << "an ended subscription hears nothing";
}

TEST(KTReachabilityChildTest, RefusedNotificationsTellUnknownInsteadOfStopping) {
    if (!isChild())
        return runInChild(
            "refusal", "KTReachabilityChildTest.RefusedNotificationsTellUnknownInsteadOfStopping");
    // The child, before any thread exists: netlink sockets are refused from now on (a
    // system-call filter that every later thread inherits), as on a platform without them.
    if (!refuseNetlinkSockets())
        std::_Exit(77);
    // Checks that the filter works in this thread before any monitor is made.
    ASSERT_LT(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE), 0);

    const auto monitor =
        KTReachability::makeWithAddress(*pf::SocketAddress::fromString("127.0.0.1"));
    Statuses statuses;
    monitor->subscribeForChangesWithBlock(statuses.block());
    // The source cannot start without netlink, so the subscriber hears unknown and the process
    // keeps running.
    EXPECT_EQ(statuses.next(), KTReachabilityStatusUnknown);
    EXPECT_FALSE(monitor->isWatching());
    // A later subscriber tries again, and is told the same.
    Statuses later;
    // The first subscription is still in the map, but watching stayed false, so this subscribe
    // tries to start the source again.
    monitor->subscribeForChangesWithBlock(later.block());
    EXPECT_EQ(later.next(), KTReachabilityStatusUnknown);
}

}  // namespace
