/*
 * Tests the statsd client against real loopback sockets. A Collector socket stands in for the
 * server and reads datagrams, and a RecordingDelegate collects the callbacks that arrive on the
 * client's queue. The tests cover the line formats and their order, the default port, the
 * retry-then-reconnect rule checked by counting descriptors, an IPv6 collector, and the parameter
 * assertions.
 */
#include "Toolkit/Helpers/Statsd/KTStatsdClient.h"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A UDP collector on loopback, read by the test itself.
class Collector {
public:
    // Binding port 0 lets the kernel pick a free port; getsockname then reads back the chosen one.
    Collector() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Collector() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    // The next datagram, or "" after a generous wait.
    std::string next() const {
        pollfd watched{fd_, POLLIN, 0};
        // A 30 s wait keeps a slow machine from failing the test; an empty string signals that
        // nothing arrived.
        if (::poll(&watched, 1, 30000) != 1) return {};
        char buffer[2048];
        const ssize_t size = ::recv(fd_, buffer, sizeof buffer, 0);
        return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class RecordingDelegate : public KTStatsdClientDelegate {
public:
    void statsdClientDidSendCommand(KTStatsdClient&, const std::string& command) override {
        // Callbacks come on the client's queue while the test thread reads the vectors, hence the
        // mutex.
        std::lock_guard lock(mutex);
        sent.push_back(command);
    }
    void statsdClientDidFailToSendCommand(KTStatsdClient&, const std::string& command, long error) override {
        std::lock_guard lock(mutex);
        failed.emplace_back(command, error);
    }
    std::mutex mutex;
    std::vector<std::string> sent;
    std::vector<std::pair<std::string, long>> failed;
};

std::size_t openDescriptorCount() {
    // Counts every entry of /proc/self/fd, including "." and ".." and the directory's own
    // descriptor. Only the difference between two counts is used, so these constant extras cancel.
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

TEST(KTStatsdClientTest, LinesGoOutInTheProtocolsFormatInOrder) {
    Collector collector;
    auto client = KTStatsdClient::make("127.0.0.1", collector.port(), "ns");
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDelegate(delegate);
    client->metricsNamedRecordCount("a", 3);
    client->metricsNamedRecordSample("a", 1, 0.25);
    // Timings are truncated: 0.2504 s gives 250 ms and 1.9999 s gives 1999 ms, not 2000.
    client->metricsNamedRecordTiming("t", 0.2504);
    client->metricsNamedRecordTiming("t", 1.9999);
    client->metricsNamedSetGauge("g", -7);
    // A zero delta still carries an explicit sign, "+0", so the collector reads it as an
    // adjustment rather than a set.
    client->metricsNamedAdjustGauge("g", 0);
    client->metricsNamedAdjustGauge("g", 5);
    client->metricsNamedAdjustGauge("g", -5);
    client->send("raw:1|c");
    const std::vector<std::string> expected = {"ns.a:3|c", "ns.a:1|c|@0.25", "ns.t:250|ms", "ns.t:1999|ms", "ns.g:-7|g",
                                               "ns.g:+0|g", "ns.g:+5|g",     "ns.g:-5|g",   "raw:1|c"};
    for (const auto& line : expected) EXPECT_EQ(collector.next(), line);
    // A datagram can arrive before its delegate call has run, so flush waits for the queue before
    // the recorded calls are checked.
    client->flush();
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->sent, expected);
    EXPECT_TRUE(delegate->failed.empty());
}

TEST(KTStatsdClientTest, DefaultPortIsTheStatsdPort) {
    EXPECT_EQ(KTStatsdClient::make("localhost", 0, "ns")->port(), 8125);
}

TEST(KTStatsdClientTest, AFailedSendIsTriedOnceMoreThenTheNextLineReconnects) {
    Collector collector;
    // The count is taken before the eventfd exists, so an equal final count shows that both it and
    // the reconnected socket were closed.
    const std::size_t descriptors = openDescriptorCount();
    // Not a socket: both tries of the first line fail, and the client lets it go.
    const int broken = ::eventfd(0, EFD_CLOEXEC);
    auto client = KTStatsdClient::make("127.0.0.1", collector.port(), "ns", broken);
    auto delegate = std::make_shared<RecordingDelegate>();
    client->setDelegate(delegate);
    client->metricsNamedRecordCount("lost", 1);
    client->metricsNamedRecordCount("found", 2);
    EXPECT_EQ(collector.next(), "ns.found:2|c");
    client->flush();
    {
        std::lock_guard lock(delegate->mutex);
        ASSERT_EQ(delegate->failed.size(), 1u);
        // Sending on a non-socket fails with an errno other than EAGAIN, so the line is reported
        // with -1.
        EXPECT_EQ(delegate->failed[0], (std::pair<std::string, long>("ns.lost:1|c", -1)));
        EXPECT_EQ(delegate->sent, std::vector<std::string>{"ns.found:2|c"});
    }
    // Releasing the last reference runs the destructor, which closes the reconnected socket.
    client.reset();
    EXPECT_EQ(openDescriptorCount(), descriptors) << "the dropped and the new socket are both closed";
}

TEST(KTStatsdClientTest, AnIPv6CollectorIsReached) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // Hosts without an IPv6 loopback skip the test rather than fail it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    auto client = KTStatsdClient::make("::1", ntohs(address.sin6_port), "ns");
    client->metricsNamedRecordCount("six", 6);
    pollfd watched{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&watched, 1, 30000), 1);
    char buffer[64];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "ns.six:6|c");
}

TEST(KTStatsdClientDeathTest, HostAndNamespaceAreRequired) {
    EXPECT_DEATH(KTStatsdClient::make("", 0, "ns"), "Invalid parameter not satisfying: host");
    EXPECT_DEATH(KTStatsdClient::make("h", 0, ""), "Invalid parameter not satisfying: namespace");
}

}  // namespace
