/*
 * Sends frames on a stream socket without blocking. While nothing is queued, send writes directly;
 * any unwritten tail is copied into the shared State's backlog, and the BacklogWriter is asked to
 * call writeBacklog once the socket has room. Every path runs under State's mutex. The writer's
 * callback holds only a weak_ptr to State, so once the state is gone the callback returns false.
 * One thread may own a batch that gathers its descriptor-free frames in State.batch, and every
 * other send flushes that batch first, which keeps frames in order. Once broken is set, send
 * returns Broken.
 */
#include "Platform/IPC/MessageChannel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pf {
namespace {

// A batch is flushed once it holds at least this many bytes, and send lets a batch run past the
// backlog cap by up to this much.
constexpr std::size_t kBatchFlushSize = 64 * 1024;
// Sizes the iovec array: at most this many backlog frames are gathered into one sendmsg.
constexpr std::size_t kMaxFramesPerWrite = 64;
// Sizes the control buffers; at most this many descriptors go into one SCM_RIGHTS message.
constexpr std::size_t kMaxDescriptorsPerWrite = 16;

}  // namespace

MessageChannel::MessageChannel(FileDescriptor socket, std::size_t maxBacklogBytes)
    : state_(std::make_shared<State>(std::move(socket), maxBacklogBytes)) {}

// Marks the state broken under the lock, so a writer callback that still reaches the shared State
// finds nothing to write; State unwatches itself when the last reference goes.
MessageChannel::~MessageChannel() {
    std::lock_guard lock(state_->mutex);
    ::shutdown(state_->socket.get(), SHUT_RDWR);
    state_->broken = true;
    state_->backlog.clear();
    state_->backlogBytes = 0;
}

int MessageChannel::fileDescriptor() const {
    return state_->socket.get();
}

long MessageChannel::writeNow(int fd, std::span<const std::uint8_t> bytes, std::vector<FileDescriptor>& descriptors) {
    // iovec takes a non-const pointer, but sendmsg only reads the bytes.
    iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerWrite)];
    if (!descriptors.empty()) {
        const std::size_t count = std::min(descriptors.size(), kMaxDescriptorsPerWrite);
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        std::memset(control, 0, sizeof control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * count);
        int* fds = reinterpret_cast<int*>(CMSG_DATA(header));
        for (std::size_t i = 0; i < count; ++i) fds[i] = descriptors[i].get();
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; MSG_DONTWAIT
        // makes a full socket fail with EAGAIN, which is reported as 0.
        const ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            descriptors.clear();  // they went with the first byte
            return written;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // Any other error, or a write of zero bytes, counts as a broken socket.
        return -1;
    }
}

MessageChannel::Result MessageChannel::sendLocked(const std::shared_ptr<State>& statePointer,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::vector<FileDescriptor>& descriptors) {
    State& state = *statePointer;
    std::size_t offset = 0;
    // Writes directly only when nothing is queued, since writing ahead of a backlog would reorder
    // frames. Example: for a 100-byte frame, a first write of 60 leaves offset 60; if the next
    // write returns 0, the last 40 bytes are queued.
    if (state.backlog.empty()) {
        while (offset < bytes.size()) {
            const long written = writeNow(state.socket.get(), bytes.subspan(offset), descriptors);
            if (written < 0) {
                state.broken = true;
                return Result::Broken;
            }
            if (written == 0) break;  // the socket is full
            offset += static_cast<std::size_t>(written);
        }
        if (offset == bytes.size()) return Result::Sent;
    } else if (state.backlogBytes + bytes.size() > state.maxBacklogBytes) {
        return Result::BacklogFull;
    }
    const std::span<const std::uint8_t> rest = bytes.subspan(offset);
    const bool wasEmpty = state.backlog.empty();
    // Descriptors are still here only if no byte went out, and then they travel with the queued
    // bytes; after a partial write, writeNow has already cleared them.
    state.backlog.push_back(Pending{std::vector<std::uint8_t>(rest.begin(), rest.end()), 0, std::move(descriptors)});
    state.backlogBytes += rest.size();
    // Only the frame that starts a backlog asks for a watch; frames queued behind it ride on that
    // watch.
    return wasEmpty ? watchBacklogLocked(statePointer) : Result::Sent;
}

MessageChannel::Result MessageChannel::watchBacklogLocked(
    const std::shared_ptr<State>& statePointer) {
    State& state = *statePointer;
    // A watch made for an earlier backlog is rearmed rather than created again.
    if (state.writer != 0) {
        BacklogWriter::shared().rearm(state.writer);
        return Result::Sent;
    }
    state.writer = BacklogWriter::shared().watch(state.socket.get(),
                                                 [weak = std::weak_ptr<State>(statePointer)] {
                                                     const auto alive = weak.lock();
                                                     return alive && writeBacklog(*alive);
                                                 });
    if (state.writer != 0)
        return Result::Sent;
    // Part of the frame may be out already: without a writer the stream cannot go on.
    ::shutdown(state.socket.get(), SHUT_RDWR);
    state.broken = true;
    state.backlog.clear();
    state.backlogBytes = 0;
    return Result::Broken;
}

MessageChannel::Result MessageChannel::flushBatchLocked(const std::shared_ptr<State>& statePointer) {
    State& state = *statePointer;
    if (state.batch.empty()) return Result::Sent;
    // Batches gather only frames that have no descriptors, so none are sent along.
    std::vector<FileDescriptor> none;
    // The frames in the batch were accepted already: the backlog's cap does not turn them away.
    const Result result = state.broken ? Result::Broken : [&] {
        // Example: with a 1 MiB cap, 1 MiB already queued and a 64 KiB batch, the batch is queued
        // anyway and backlogBytes exceeds the cap, so later sends get BacklogFull until the writer
        // drains it.
        if (!state.backlog.empty() && state.backlogBytes + state.batch.size() > state.maxBacklogBytes) {
            state.backlogBytes += state.batch.size();  // over the cap once; later frames are refused
            state.backlog.push_back(Pending{std::move(state.batch), 0, {}});
            return Result::Sent;  // the backlog is watched already
        }
        return sendLocked(statePointer, state.batch, none);
    }();
    state.batch.clear();  // keeps its room for the next batch
    return result;
}

MessageChannel::Result MessageChannel::send(std::span<const std::uint8_t> frame, std::vector<FileDescriptor> descriptors) {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    if (state.broken) return Result::Broken;
    // Only the owner's frames without descriptors are gathered. An owner's frame that carries
    // descriptors flushes the batch and goes out behind it.
    if (state.batchOwner == std::this_thread::get_id() && descriptors.empty()) {
        // Example: with a 1 MiB cap, an empty backlog and 60 KiB batched, a 10 KiB frame makes 70
        // KiB, which is under 1 MiB + 64 KiB. It is gathered, and then flushed because 70 KiB is
        // at least 64 KiB.
        if (state.backlogBytes + state.batch.size() + frame.size() > state.maxBacklogBytes + kBatchFlushSize) {
            return Result::BacklogFull;
        }
        state.batch.insert(state.batch.end(), frame.begin(), frame.end());
        return state.batch.size() >= kBatchFlushSize ? flushBatchLocked(state_) : Result::Sent;
    }
    // Frames gathered by a batch go first, whoever sends now.
    if (flushBatchLocked(state_) == Result::Broken) return Result::Broken;
    return sendLocked(state_, frame, descriptors);
}

void MessageChannel::beginBatch() {
    std::lock_guard lock(state_->mutex);
    // Only the owner is recorded; send compares it with the calling thread's ID.
    state_->batchOwner = std::this_thread::get_id();
}

void MessageChannel::endBatch() {
    std::lock_guard lock(state_->mutex);
    // The owner is cleared before the flush, so this thread's later sends write directly. The
    // flush result is dropped; a failure shows up as Broken on the next send.
    state_->batchOwner = std::thread::id();
    flushBatchLocked(state_);
}

bool MessageChannel::writeBacklog(State& state) {
    std::lock_guard lock(state.mutex);
    // Each pass sends one gathered write, then retires the bytes it took, until the backlog is
    // empty, the socket is full or a write fails.
    while (!state.broken && !state.backlog.empty()) {
        // Several frames to a write. A frame's descriptors travel with the write that starts
        // with it, so such a frame only ever leads one.
        iovec parts[kMaxFramesPerWrite];
        std::size_t count = 0;
        for (const Pending& pending : state.backlog) {
            // Example: if frames A, B and C are queued and C carries descriptors, one write covers
            // A and B, and C leads the next write.
            if (count == kMaxFramesPerWrite || (count > 0 && !pending.descriptors.empty())) break;
            parts[count++] = {const_cast<std::uint8_t*>(pending.bytes.data()) + pending.offset,
                              pending.bytes.size() - pending.offset};
        }
        // Only the front frame can carry descriptors in this write, because the gathering stops at
        // any later frame that has some. A front frame that is already partly sent had its
        // descriptors cleared.
        std::vector<FileDescriptor>& descriptors = state.backlog.front().descriptors;
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptorsPerWrite)];
        if (!descriptors.empty()) {
            const std::size_t fdCount = std::min(descriptors.size(), kMaxDescriptorsPerWrite);
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
            std::memset(control, 0, sizeof control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
            int* fds = reinterpret_cast<int*>(CMSG_DATA(header));
            for (std::size_t i = 0; i < fdCount; ++i) fds[i] = descriptors[i].get();
        }
        const ssize_t written =
            ::sendmsg(state.socket.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;  // wait for room
            state.broken = true;
            break;
        }
        if (written > 0)
            descriptors.clear();
        // Example: queued frames of 10 and 30 bytes, the first at offset 4, and 20 bytes written:
        // 6 finish the first frame, which is popped, and 14 advance the second frame's offset.
        state.backlogBytes -= static_cast<std::size_t>(written);
        for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
            Pending& front = state.backlog.front();
            const std::size_t take = std::min(left, front.bytes.size() - front.offset);
            front.offset += take;
            left -= take;
            if (front.offset == front.bytes.size()) state.backlog.pop_front();
        }
    }
    // A broken socket will never drain the backlog, so its bytes and descriptors are released
    // here.
    if (state.broken) {
        state.backlog.clear();
        state.backlogBytes = 0;
    }
    // False tells the writer that nothing waits, whether the backlog was emptied or the socket
    // broke.
    return false;
}

void MessageChannel::shutdown() {
    // Keeps the backlog, unlike the destructor; because broken is set, the next run of
    // writeBacklog drops it.
    std::lock_guard lock(state_->mutex);
    ::shutdown(state_->socket.get(), SHUT_RDWR);
    state_->broken = true;
}

}  // namespace pf
