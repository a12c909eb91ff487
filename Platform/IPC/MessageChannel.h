#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/IPC/FileDescriptor.h"

namespace pf {

// The sending half of one connected stream socket. Frames go out whole and in order, each
// with its descriptors attached to its first bytes. The calling thread writes directly
// while the socket has room; what does not fit waits in a backlog that a writer thread
// (started the first time it is needed) sends as the peer reads, so a sender never blocks
// on a slow peer. A backlog above its cap refuses further frames rather than growing
// without bound. shutdown() stops both directions and wakes whoever reads the socket. When
// no writer thread can be made, the channel breaks (the frame may be out in part).
// Thread rule: thread-safe.
class MessageChannel {
public:
    enum class Result { Sent, Broken, BacklogFull };

    MessageChannel(FileDescriptor socket, std::size_t maxBacklogBytes);
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    int fileDescriptor() const;
    // Sent (or queued in order behind earlier frames), Broken when the socket has failed,
    // BacklogFull when the peer has not been reading and too much already waits.
    Result send(std::vector<std::uint8_t> frame, std::vector<FileDescriptor> descriptors = {});
    void shutdown();

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
        std::vector<FileDescriptor> descriptors;  // sent with the first bytes
    };
    struct State {
        explicit State(FileDescriptor fd, std::size_t cap) : socket(std::move(fd)), maxBacklogBytes(cap) {}
        FileDescriptor socket;
        const std::size_t maxBacklogBytes;
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Pending> backlog;
        std::size_t backlogBytes = 0;
        bool writerStarted = false;
        bool broken = false;
        bool stopping = false;
    };

    // Writes as much of `pending` as the socket takes now; -1 on a broken socket.
    static long writeSome(int fd, Pending& pending, bool wait);
    static void writerLoop(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace pf
