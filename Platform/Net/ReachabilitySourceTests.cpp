#include "Platform/Net/ReachabilitySource.h"

#include <gtest/gtest.h>

#include "Platform/System/Process.h"

namespace pf {
namespace {

TEST(ReachabilitySourceTest, LoopbackIsLocalAndNotificationsStart) {
    const auto loopback = ReachabilitySource::forAddress(*SocketAddress::fromString("::1"));
    EXPECT_EQ(loopback->flags(),
              ReachabilityFlag::Reachable | ReachabilityFlag::IsLocalAddress | ReachabilityFlag::IsDirect);
    EXPECT_EQ(ReachabilitySource::forHostName(""), nullptr);
    EXPECT_TRUE(loopback->start(DispatchQueue::makeSerial("reachability-test"), [](std::uint32_t) {}));
    loopback->stop();
}

// Route changes need a network namespace of their own: the probe makes one and reports.
TEST(ReachabilitySourceTest, RouteChangesAreReported) {
    ProcessLaunch launch;
    launch.executable = QX_REACHABILITY_PROBE;
    launch.standardOutput = ProcessLaunch::Stream::Pipe;
    Ref<Error> error;
    const auto result = Process::run(launch, {}, &error);
    ASSERT_TRUE(result) << error->description();
    const std::string output(result->standardOutput.stringView());
    if (result->termination.status == 77) GTEST_SKIP() << output;
    EXPECT_TRUE(result->termination.succeeded()) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
}

}  // namespace
}  // namespace pf
