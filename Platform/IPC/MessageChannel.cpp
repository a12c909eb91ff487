#include "Platform/IPC/MessageChannel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace pf {

MessageChannel::MessageChannel(FileDescriptor socket, std::size_t maxBacklogBytes)
    : state_(std::make_shared<State>(std::move(socket), maxBacklogBytes)) {}

MessageChannel::~MessageChannel() {
    std::lock_guard lock(state_->mutex);
    ::shutdown(state_->socket.get(), SHUT_RDWR);  // a writer waiting in poll() wakes up
    state_->stopping = true;
    state_->wake.notify_all();
}

int MessageChannel::fileDescriptor() const {
    return state_->socket.get();
}

long MessageChannel::writeSome(int fd, Pending& pending, bool wait) {
    for (;;) {
        iovec part{pending.bytes.data() + pending.offset, pending.bytes.size() - pending.offset};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
        if (!pending.descriptors.empty()) {
            const std::size_t count = pending.descriptors.size();
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            std::memset(control, 0, sizeof control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * count);
            int* fds = reinterpret_cast<int*>(CMSG_DATA(header));
            for (std::size_t i = 0; i < count; ++i) fds[i] = pending.descriptors[i].get();
        }
        const ssize_t written = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            pending.offset += static_cast<std::size_t>(written);
            pending.descriptors.clear();  // they went with the first byte
            return written;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) return 0;
            pollfd poller{fd, POLLOUT, 0};
            if (::poll(&poller, 1, -1) < 0 && errno != EINTR) return -1;
            if ((poller.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return -1;
            continue;
        }
        return -1;
    }
}

MessageChannel::Result MessageChannel::send(std::vector<std::uint8_t> frame, std::vector<FileDescriptor> descriptors) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (state.broken) return Result::Broken;
    Pending pending{std::move(frame), 0, std::move(descriptors)};
    if (state.backlog.empty()) {
        while (pending.offset < pending.bytes.size()) {
            const long written = writeSome(state.socket.get(), pending, false);
            if (written < 0) {
                state.broken = true;
                return Result::Broken;
            }
            if (written == 0) break;  // the socket is full
        }
        if (pending.offset == pending.bytes.size()) return Result::Sent;
    } else if (state.backlogBytes + pending.bytes.size() > state.maxBacklogBytes) {
        return Result::BacklogFull;
    }
    state.backlogBytes += pending.bytes.size() - pending.offset;
    state.backlog.push_back(std::move(pending));
    if (!state.writerStarted) {
        try {
            std::thread([state = state_] { writerLoop(state); }).detach();
        } catch (const std::exception&) {
            // Part of the frame may be out already: without a writer the stream cannot go on.
            ::shutdown(state.socket.get(), SHUT_RDWR);
            state.broken = true;
            state.backlog.clear();
            state.backlogBytes = 0;
            return Result::Broken;
        }
        state.writerStarted = true;
    } else {
        state.wake.notify_one();
    }
    return Result::Sent;
}

void MessageChannel::writerLoop(const std::shared_ptr<State>& statePointer) {
    State& state = *statePointer;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&] { return state.stopping || state.broken || !state.backlog.empty(); });
        if (state.stopping || state.broken) break;
        // Only this thread takes from the backlog, so the front stays put while unlocked;
        // senders append behind it.
        Pending& front = state.backlog.front();
        lock.unlock();
        const long written = writeSome(state.socket.get(), front, true);
        lock.lock();
        if (written < 0) {
            state.broken = true;
            break;
        }
        state.backlogBytes -= static_cast<std::size_t>(written);
        if (front.offset == front.bytes.size()) state.backlog.pop_front();
    }
    state.backlog.clear();
    state.backlogBytes = 0;
}

void MessageChannel::shutdown() {
    std::lock_guard lock(state_->mutex);
    ::shutdown(state_->socket.get(), SHUT_RDWR);
    state_->broken = true;
    state_->wake.notify_all();
}

}  // namespace pf
