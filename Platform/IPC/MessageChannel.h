#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "Platform/IPC/BacklogWriter.h"
#include "Platform/IPC/FileDescriptor.h"

namespace pf {

// The sending half of one connected stream socket. Frames go out whole and in order, each
// with its descriptors attached to its first bytes. The calling thread writes directly
// while the socket has room; what does not fit waits in a backlog that the process's one
// backlog writer (BacklogWriter) sends as the peer reads, several frames to a write, so a
// sender never blocks on a slow peer and a slow peer holds no thread. A backlog above its cap
// refuses further frames rather than growing without bound. shutdown() stops both directions
// and wakes whoever reads the socket. When the backlog cannot be watched (no writer thread),
// the channel breaks (the frame may be out in part).
//
// Batches: between beginBatch() and endBatch() the frames that thread sends are gathered and
// go out together in one write when the batch ends (or once 64 KiB have gathered, or at
// once when another thread sends, which keeps the order). The connection's reader batches
// what the handlers it runs send while it works through the frames of one read, so a burst
// of calls is answered with one write rather than one per answer; an answer given by a
// handler that then goes on working leaves when that handler returns.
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
    // BacklogFull when the peer has not been reading and too much already waits. The bytes
    // are copied only when they cannot go out at once.
    Result send(std::span<const std::uint8_t> frame, std::vector<FileDescriptor> descriptors = {});
    void shutdown();

    // Gathers this thread's frames until endBatch(); batches do not nest.
    void beginBatch();
    void endBatch();

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
        std::vector<FileDescriptor> descriptors;  // sent with the first bytes
    };
    struct State {
        explicit State(FileDescriptor fd, std::size_t cap) : socket(std::move(fd)), maxBacklogBytes(cap) {}
        ~State() {
            if (writer != 0)
                BacklogWriter::shared().unwatch(writer);  // before the socket closes
        }
        FileDescriptor socket;
        const std::size_t maxBacklogBytes;
        std::mutex mutex;
        std::deque<Pending> backlog;
        std::size_t backlogBytes = 0;
        std::vector<std::uint8_t> batch;  // frames gathered by batchOwner, not yet written
        std::thread::id batchOwner;       // none while no batch is open
        BacklogWriter::Id writer = 0;     // the backlog's watch, once it was first needed
        bool broken = false;
    };

    // Writes what it can of `bytes` (with `descriptors` on the first byte) without waiting:
    // the count written, or -1 on a broken socket.
    static long writeNow(int fd, std::span<const std::uint8_t> bytes, std::vector<FileDescriptor>& descriptors);
    // Sends `bytes` behind everything queued, writing at once when nothing waits; the rest is
    // copied into the backlog. Called with the lock held.
    static Result sendLocked(const std::shared_ptr<State>& state, std::span<const std::uint8_t> bytes,
                             std::vector<FileDescriptor>& descriptors);
    static Result flushBatchLocked(const std::shared_ptr<State>& state);
    // Has the backlog writer send the backlog once the socket has room.
    static Result watchBacklogLocked(const std::shared_ptr<State>& state);
    // Writes what it can of the backlog without waiting (the backlog writer's callback); true
    // while some of it still waits.
    static bool writeBacklog(State& state);

    std::shared_ptr<State> state_;
};

}  // namespace pf
