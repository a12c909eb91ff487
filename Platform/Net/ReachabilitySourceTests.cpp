/*
 * The loopback test checks flags and that notifications start. The netlink test checks that
 * messages another local process sends to the monitor socket are read but not taken as kernel
 * changes. Route changes are tested by running a separate probe program, which needs a namespace,
 * and reading its output.
 */
#include "Platform/Net/ReachabilitySource.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Net/NetlinkRoutes.h"
#include "Platform/System/Process.h"

namespace pf {
namespace {

TEST(ReachabilitySourceTest, LoopbackIsLocalAndNotificationsStart) {
    // Loopback takes the shortcut in flagsForAddress, so no route is needed.
    const auto loopback = ReachabilitySource::forAddress(*SocketAddress::fromString("::1"));
    EXPECT_EQ(loopback->flags(),
              ReachabilityFlag::Reachable | ReachabilityFlag::IsLocalAddress | ReachabilityFlag::IsDirect);
    EXPECT_EQ(ReachabilitySource::forHostName(""), nullptr);
    // start() returns true only when an rtnetlink monitor can be opened.
    EXPECT_TRUE(loopback->start(DispatchQueue::makeSerial("reachability-test"), [](std::uint32_t) {}));
    loopback->stop();
}

// Any local process may send to a netlink socket: what it sends is no change.
TEST(ReachabilitySourceTest, NetlinkMessagesFromProcessesAreNotChanges) {
    const int monitor = NetlinkRoutes::openChangeMonitor();
    ASSERT_GE(monitor, 0);
    sockaddr_nl local{};
    socklen_t length = sizeof local;
    // The kernel assigned the monitor socket a port id; the sends below are aimed at it.
    ASSERT_EQ(::getsockname(monitor, reinterpret_cast<sockaddr*>(&local), &length), 0);
    ASSERT_NE(local.nl_pid, 0u);

    const int forger = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    ASSERT_GE(forger, 0);
    struct {
        nlmsghdr header;
        rtmsg route;
    } forged{};
    forged.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    forged.header.nlmsg_type = RTM_NEWROUTE;
    forged.route.rtm_family = AF_INET;
    forged.route.rtm_type = RTN_UNICAST;
    sockaddr_nl target{};
    target.nl_family = AF_NETLINK;
    target.nl_pid = local.nl_pid;
    for (int i = 0; i < 3; ++i) {
        // Three messages are sent, to show that drain reads every one of them and not just the
        // first.
        ASSERT_EQ(::sendto(forger, &forged, forged.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
                  static_cast<ssize_t>(forged.header.nlmsg_len))
            << std::strerror(errno);
    }
    pollfd ready{monitor, POLLIN, 0};
    // The test waits up to 10 seconds for the messages to arrive before draining.
    ASSERT_EQ(::poll(&ready, 1, 10000), 1);
    EXPECT_EQ(NetlinkRoutes::drain(monitor), NetlinkRoutes::Drained::Nothing);
    EXPECT_EQ(::recv(monitor, &forged, sizeof forged, MSG_DONTWAIT), -1) << "all of them were read";
    ::close(forger);
    ::close(monitor);
}

// Route changes need a network namespace of their own: the probe makes one and reports.
TEST(ReachabilitySourceTest, RouteChangesAreReported) {
    ProcessLaunch launch;
    launch.executable = QX_REACHABILITY_PROBE;
    launch.standardOutput = ProcessLaunch::Stream::Pipe;
    Ref<Error> error;
    // Exit status 77 means the probe could not make namespaces, and the test is skipped. Any line
    // marked FAIL in its output fails the test.
    const auto result = Process::run(launch, {}, &error);
    ASSERT_TRUE(result) << error->description();
    const std::string output(result->standardOutput.stringView());
    if (result->termination.status == 77) GTEST_SKIP() << output;
    EXPECT_TRUE(result->termination.succeeded()) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}

}  // namespace
}  // namespace pf
