/*
 * Exercises MessageChannel over a local socket pair, reading the far end with recvmsg so that the
 * bytes' order and the passed descriptors can be checked. The tests cover batching with another
 * thread's sends in between, a backlog far larger than the socket holds, and many stalled peers,
 * with a check that they add no thread per channel. The readers poll before each read, so a
 * missing byte ends the read after a minute instead of hanging the test.
 */
#include "Platform/IPC/MessageChannel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/IPC/Tests/ProcessUsage.h"

namespace pf {
namespace {

// Both ends are close-on-exec; the test hands `ours` to the channel and reads from `theirs`.
struct SocketPair {
    FileDescriptor ours, theirs;
    SocketPair() {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ours.reset(pair[0]);
        theirs.reset(pair[1]);
    }
};

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A zero timeout only checks whether bytes are waiting now.
bool readable(int fd) {
    pollfd poller{fd, POLLIN, 0};
    return ::poll(&poller, 1, 0) == 1;
}

// Reads exactly `size` bytes (waiting up to a minute for each part); the descriptors that
// came along are added to `passed`.
std::string readExactly(int fd, std::size_t size, std::vector<FileDescriptor>* passed = nullptr) {
    std::string text;
    while (text.size() < size) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 60'000) != 1) break;
        char buffer[65536];
        // The read never asks for more than remains, so bytes meant for a later call stay in the
        // socket.
        iovec part{buffer, std::min(sizeof buffer, size - text.size())};
        // Leaves room for 16 descriptors in each read.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // MSG_CMSG_CLOEXEC makes the received descriptors close-on-exec.
        const ssize_t count = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (count <= 0) break;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            // The payload length, divided by the size of an int, gives the number of descriptors
            // in this control message.
            const std::size_t fds = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < fds; ++i) {
                int passedFd;
                std::memcpy(&passedFd, CMSG_DATA(header) + i * sizeof(int), sizeof passedFd);
                if (passed) passed->emplace_back(passedFd);
                else ::close(passedFd);
            }
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

TEST(MessageChannelTest, ABatchLeavesInOneWriteWhenItEndsAndOtherSendersGoBehindIt) {
    SocketPair pair;
    MessageChannel channel(std::move(pair.ours), 1 << 20);
    channel.beginBatch();
    for (const char* frame : {"one;", "two;", "three;"}) {
        EXPECT_EQ(channel.send(bytesOf(frame)), MessageChannel::Result::Sent);
    }
    // Before endBatch, the three frames sit in the batch, so nothing has reached the peer.
    EXPECT_FALSE(readable(pair.theirs.get())) << "a batch went out before it ended";
    channel.endBatch();
    EXPECT_EQ(readExactly(pair.theirs.get(), 14), "one;two;three;");

    // Another thread's frame, and a frame with descriptors, go behind what the batch holds.
    channel.beginBatch();
    EXPECT_EQ(channel.send(bytesOf("four;")), MessageChannel::Result::Sent);
    // This thread is not the owner, so its send flushes "four;" first and then writes "five;"
    // itself.
    std::thread([&] { EXPECT_EQ(channel.send(bytesOf("five;")), MessageChannel::Result::Sent); }).join();
    EXPECT_EQ(channel.send(bytesOf("six;")), MessageChannel::Result::Sent);
    std::vector<FileDescriptor> attached;
    attached.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    // A frame with descriptors is not gathered: it flushes "six;" and then goes out behind it. The
    // peer should therefore see 5+5+4+6 = 20 bytes in order.
    EXPECT_EQ(channel.send(bytesOf("seven;"), std::move(attached)), MessageChannel::Result::Sent);
    channel.endBatch();
    std::vector<FileDescriptor> passed;
    EXPECT_EQ(readExactly(pair.theirs.get(), 20, &passed), "four;five;six;seven;");
    EXPECT_EQ(passed.size(), 1u);
}

TEST(MessageChannelTest, FramesQueuedForASlowPeerArriveWholeAndInOrder) {
    SocketPair pair;
    MessageChannel channel(std::move(pair.ours), 64 << 20);
    // Far more than the socket holds: most of it waits for the writer, which sends several
    // frames to a write; some carry descriptors.
    std::string expected;
    int withDescriptors = 0;
    for (int i = 0; i < 20'000; ++i) {
        // Each frame's length varies with i % 97, so frame edges land at varied places within the
        // writes.
        const std::string frame = "frame " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.') + ";";
        std::vector<FileDescriptor> attached;
        // Every 1000th frame carries a descriptor, which gives 20 in all. Each one splits the
        // writer's gathered writes.
        if (i % 1000 == 0) {
            attached.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            ++withDescriptors;
        }
        ASSERT_EQ(channel.send(bytesOf(frame), std::move(attached)), MessageChannel::Result::Sent) << i;
        expected += frame;
    }
    std::vector<FileDescriptor> passed;
    EXPECT_EQ(readExactly(pair.theirs.get(), expected.size(), &passed), expected);
    EXPECT_EQ(passed.size(), static_cast<std::size_t>(withDescriptors));
}

TEST(MessageChannelTest, PeersThatStopReadingHoldNoThreadEachAndGetEverythingOnceTheyRead) {
    constexpr int kChannels = 40;
    // Four sends per channel queue 1 MiB, well under the 16 MiB cap.
    const std::string frame(256 * 1024, 'x');  // each channel's backlog outgrows its socket
    const long threadsBefore = test::ProcessUsage::of(::getpid()).threads;
    std::vector<SocketPair> pairs(kChannels);
    std::vector<std::unique_ptr<MessageChannel>> channels;
    for (auto& pair : pairs) {
        channels.push_back(std::make_unique<MessageChannel>(std::move(pair.ours), 16 << 20));
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(channels.back()->send(bytesOf(frame)), MessageChannel::Result::Sent);
    }
    // Forty stalled backlogs may add at most two threads, so waiting peers do not each hold a
    // thread.
    EXPECT_LE(test::ProcessUsage::of(::getpid()).threads, threadsBefore + 2);
    for (auto& pair : pairs)
        EXPECT_EQ(readExactly(pair.theirs.get(), 4 * frame.size()), frame + frame + frame + frame);
}

}  // namespace
}  // namespace pf
