#include "Platform/IPC/Listener.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "Platform/IPC/RuntimeDirectory.h"
#include "Platform/IPC/Tests/IPCTestSupport.h"
#include "Platform/IPC/Tests/PeerProcess.h"

namespace pf::test {
namespace {

class ListenerTest : public ServiceTest {};

// Counts the connections offered to it and turns each one down.
struct CountingRefuser : ListenerDelegate {
    std::atomic<int> offered{0};
    bool shouldAcceptNewConnection(Listener&, const Ref<Connection>&) override {
        ++offered;
        return false;
    }
};

bool sendWithDescriptor(int socket, const void* bytes, std::size_t size, int descriptor) {
    iovec part{const_cast<void*>(bytes), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Waits until the other end of `socket` has closed.
bool waitForHangUp(int socket) {
    for (;;) {
        pollfd poller{socket, POLLIN, 0};
        if (::poll(&poller, 1, 60'000) != 1) return false;
        char sink[256];
        const ssize_t count = ::read(socket, sink, sizeof sink);
        if (count <= 0) return true;
    }
}

TEST_F(ListenerTest, EmptyRendezvousMessagesCarryingDescriptorsLeaveNothingOpen) {
    Ref<Error> error;
    auto anonymous = Listener::makeAnonymous(&error);
    ASSERT_TRUE(anonymous) << describe(error);
    auto refuser = std::make_shared<CountingRefuser>();
    anonymous->setDelegate(refuser);
    anonymous->resume();
    auto endpoint = anonymous->endpoint();
    ASSERT_TRUE(endpoint);
    FileDescriptor payload(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::size_t before = openDescriptorCount();

    for (int i = 0; i < 10'000; ++i) {
        ASSERT_TRUE(sendWithDescriptor(endpoint->fileDescriptor(), "", 0, payload.get())) << i << ": " << std::strerror(errno);
    }
    // A real request behind them is a fence: the listener reads in order, and its refusal
    // shuts our pair down only after everything before it was handled (the listener closes
    // its end a moment after the shutdown).
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    FileDescriptor ours(pair[0]), theirs(pair[1]);
    ASSERT_TRUE(sendWithDescriptor(endpoint->fileDescriptor(), "C", 1, theirs.get()));
    theirs.reset();
    ASSERT_TRUE(waitForHangUp(ours.get()));
    ours.reset();

    EXPECT_EQ(refuser->offered.load(), 1);
    for (int i = 0; i < 600 && openDescriptorCount() > before; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(openDescriptorCount(), before);
    anonymous->invalidate();
}

// The service runs in a process of its own in which accepting fails with EMFILE.
TEST_F(ListenerTest, RunningOutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
    PeerProcess service({"serve-starved", "test.starved"});
    const std::string started = service.readLine();
    if (started.starts_with("failed to filter")) GTEST_SKIP() << "system call filters are not available here: " << started;
    ASSERT_EQ(started, "starved");
    const auto path = serviceSocketPath("test.starved");
    ASSERT_TRUE(path);
    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path->c_str());
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    // Pauses of 50 ms and more allow about five attempts in that second; a spinning listener
    // makes thousands, and one that gave up would make one.
    const std::string failures = service.waitFor("failures");
    ASSERT_FALSE(failures.empty()) << "the service ended";
    const long count = std::stol(failures.substr(std::strlen("failures ")));
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 30);
}

TEST_F(ListenerTest, ConnectionsBeyondTheCapAreTurnedDownUntilOthersClose) {
    Connection::Options options;
    options.maxAcceptedConnections = 2;
    startService("test.cap.connections", options);
    Ref<Error> error;
    auto first = connect("test.cap.connections");
    auto second = connect("test.cap.connections");
    ASSERT_TRUE(first->remoteProxy().callSync(kEcho, {1}, &error)) << describe(error);
    ASSERT_TRUE(second->remoteProxy().callSync(kEcho, {2}, &error)) << describe(error);
    EXPECT_EQ(listener->openConnectionCount(), 2u);

    auto third = connect("test.cap.connections");
    EXPECT_FALSE(third->remoteProxy().callSync(kEcho, {3}, &error));
    ASSERT_EQ(codeOf(error), code(IPCErrorCode::Invalidated)) << describe(error);
    const auto turnedDown = error->underlyingError();
    ASSERT_EQ(codeOf(turnedDown), code(IPCErrorCode::PeerNotTrusted)) << describe(error);
    EXPECT_EQ(codeOf(turnedDown->underlyingError()), code(IPCErrorCode::TooManyConnections)) << describe(error);
    EXPECT_EQ(delegate->accepted(), 2);

    // Once one closes, its place is free again.
    first->invalidate();
    bool admitted = false;
    for (int i = 0; i < 600 && !admitted; ++i) {
        auto next = connect("test.cap.connections");
        admitted = next->remoteProxy().callSync(kEcho, {4}, &error).has_value();
        if (!admitted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(admitted) << describe(error);
    EXPECT_TRUE(second->remoteProxy().callSync(kEcho, {5}, &error)) << describe(error);
}

}  // namespace
}  // namespace pf::test
