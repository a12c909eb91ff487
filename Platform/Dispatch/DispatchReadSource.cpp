/*
 * Watches a private duplicate of a descriptor for readability and hands DispatchSource the current
 * FIONREAD byte count as event data, replacing any count not yet delivered. Readiness comes from
 * SourceManager callbacks. A descriptor whose registration fails with EPERM is treated as always
 * readable: its count is merged again after every handled event.
 */
#include "Platform/Dispatch/DispatchReadSource.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace pf {

std::shared_ptr<DispatchReadSource> DispatchReadSource::create(int fd, DispatchQueueRef queue) {
    // The duplicate is close-on-exec. On failure fcntl's errno is left for the caller, e.g. EBADF
    // for -1.
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        return nullptr;
    }
    return std::shared_ptr<DispatchReadSource>(new DispatchReadSource(duplicate, std::move(queue)));
}

DispatchReadSource::DispatchReadSource(int fd, DispatchQueueRef queue)
    : DispatchSource(std::move(queue), Merge::replace), fd_(fd) {}

DispatchReadSource::~DispatchReadSource() {
    // Unregistering first removes the callback before the descriptor number is freed for reuse.
    if (registration_ != 0) {
        SourceManager::shared().removeReadable(registration_);
    }
    close(fd_);
}

void DispatchReadSource::startWatchingLocked() {
    // The weak capture keeps the manager's callback from owning the source; a callback after
    // destruction does nothing.
    registration_ = SourceManager::shared().addReadable(fd_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            auto& source = static_cast<DispatchReadSource&>(*self);
            source.mergeEvent(source.readableBytes());
        }
    });
    // The count is merged here without posting; resume() posts it right after this returns.
    if (registration_ == 0 && errno == EPERM) {
        alwaysReadable_ = true;
        mergePendingLocked(readableBytes());
    }
}

void DispatchReadSource::stopWatchingLocked() {
    if (registration_ != 0) {
        SourceManager::shared().removeReadable(registration_);
        registration_ = 0;
    }
    alwaysReadable_ = false;
}

void DispatchReadSource::eventHandledLocked() {
    // Merging a fresh count makes deliver() post again, so the handler keeps firing, with 0 once
    // the offset reaches the end.
    if (alwaysReadable_) {
        mergePendingLocked(readableBytes());
    } else if (registration_ != 0) {
        SourceManager::shared().rearmReadable(registration_);
    }
}

std::uint64_t DispatchReadSource::readableBytes() const {
    int bytes = 0;
    // For a regular file with 8 bytes at offset 3 this gives 5. Errors and negative counts read as
    // 0.
    if (ioctl(fd_, FIONREAD, &bytes) != 0 || bytes < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(bytes);
}

}  // namespace pf
