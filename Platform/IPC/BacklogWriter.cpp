/*
 * Runs one shared background thread that waits on an epoll set for registered descriptors to
 * become writable and then calls their callbacks. watch registers a descriptor as one-shot and
 * starts the thread on first use; a callback that returns true is rearmed, otherwise it stays
 * silent until rearm is called; unwatch removes it. The watch table is shared between callers and
 * the thread under mutex_.
 */
#include "Platform/IPC/BacklogWriter.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

namespace pf {

BacklogWriter& BacklogWriter::shared() {
    static BacklogWriter* const writer = new BacklogWriter();  // never destroyed: detached thread
    return *writer;
}

// Must be called with mutex_ held; a failed epoll creation is retried on a later call, and a
// thread that cannot start reports EAGAIN.
bool BacklogWriter::startLocked() {
    if (started_)
        return true;
    if (epoll_ < 0)
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0)
        return false;
    try {
        std::thread([this] { run(); }).detach();
    } catch (const std::exception&) {
        errno = EAGAIN;
        return false;
    }
    started_ = true;
    return true;
}

// Returns 0 when the thread or the registration fails.
BacklogWriter::Id BacklogWriter::watch(int fd, Callback callback) {
    std::lock_guard lock(mutex_);
    if (!startLocked())
        return 0;
    const Id id = nextId_++;
    epoll_event event{};
    // One-shot stops the event firing again while its callback is still running.
    event.events = EPOLLOUT | EPOLLONESHOT;
    event.data.u64 = id;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;
    watches_.emplace(id, Watch{fd, std::make_shared<const Callback>(std::move(callback))});
    return id;
}

void BacklogWriter::rearm(Id id) {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end())
        return;
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLONESHOT;
    event.data.u64 = id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, found->second.fd, &event);
}

void BacklogWriter::unwatch(Id id) {
    std::lock_guard lock(mutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end())
        return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.fd, nullptr);
    watches_.erase(found);
}

void BacklogWriter::run() {
    epoll_event events[64];
    for (;;) {
        // An interrupted or failed wait gives a negative count, and the loop simply waits again.
        const int count = ::epoll_wait(epoll_, events, 64, -1);
        for (int i = 0; i < count; ++i) {
            const Id id = events[i].data.u64;
            std::shared_ptr<const Callback> callback;
            {
                std::lock_guard lock(mutex_);
                // An id unwatched after the wait returned is no longer found, so its callback is
                // not called.
                if (const auto found = watches_.find(id); found != watches_.end())
                    callback = found->second.callback;
            }
            // The callback is copied under the lock and called outside it, so it may call watch,
            // rearm or unwatch itself, and the shared pointer keeps it alive if unwatched
            // meanwhile.
            if (callback && (*callback)())
                rearm(id);
        }
    }
}

}  // namespace pf
