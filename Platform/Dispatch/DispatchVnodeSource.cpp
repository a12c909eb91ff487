#include "Platform/Dispatch/DispatchVnodeSource.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pf {

std::shared_ptr<DispatchVnodeSource> DispatchVnodeSource::create(int fd, VnodeEvent events,
                                                                 DispatchQueueRef queue) {
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        return nullptr;
    }
    std::shared_ptr<DispatchVnodeSource> source(
        new DispatchVnodeSource(duplicate, events, std::move(queue)));
    if (!source->watch()) {
        return nullptr;  // errno from fstat or inotify
    }
    return source;
}

DispatchVnodeSource::DispatchVnodeSource(int fd, VnodeEvent events, DispatchQueueRef queue)
    : DispatchSource(std::move(queue), Merge::bitwiseOr), fd_(fd), events_(events) {}

DispatchVnodeSource::~DispatchVnodeSource() {
    if (registration_ != 0) {
        SourceManager::shared().removeVnode(registration_);
    }
    close(fd_);
}

bool DispatchVnodeSource::watch() {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        return false;
    }
    lastSize_ = status.st_size;
    lastLinkCount_ = status.st_nlink;
    const auto lock = lockState();
    registration_ =
        SourceManager::shared().addVnode(fd_, [weak = weak_from_this()](std::uint32_t mask) {
            if (const auto self = weak.lock()) {
                auto& source = static_cast<DispatchVnodeSource&>(*self);
                const VnodeEvent events = source.translate(mask);
                if (any(events)) {
                    source.mergeEvent(static_cast<std::uint64_t>(events));
                }
            }
        });
    return registration_ != 0;
}

void DispatchVnodeSource::stopWatchingLocked() {
    if (registration_ != 0) {
        SourceManager::shared().removeVnode(registration_);
        registration_ = 0;
    }
}

VnodeEvent DispatchVnodeSource::translate(std::uint32_t mask) {
    VnodeEvent events = VnodeEvent::none;
    if ((mask & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
        events |= VnodeEvent::write;
    }
    if ((mask & IN_ATTRIB) != 0) {
        events |= VnodeEvent::attributes;
    }
    if ((mask & IN_MOVE_SELF) != 0) {
        events |= VnodeEvent::rename;
    }
    if ((mask & IN_UNMOUNT) != 0) {
        events |= VnodeEvent::revoke;
    }
    if ((mask & IN_Q_OVERFLOW) != 0) {
        events |= VnodeEvent::write | VnodeEvent::attributes;  // lost events: assume changes
    }
    bool deleted = (mask & IN_DELETE_SELF) != 0;
    struct stat status {};
    if (fstat(fd_, &status) == 0) {
        if ((mask & IN_MODIFY) != 0 && status.st_size > lastSize_) {
            events |= VnodeEvent::extend;
        }
        if (status.st_nlink != lastLinkCount_) {
            events |= VnodeEvent::link;
        }
        deleted = deleted || status.st_nlink == 0;
        lastSize_ = status.st_size;
        lastLinkCount_ = status.st_nlink;
    }
    if (deleted && !deleteReported_) {
        deleteReported_ = true;
        events |= VnodeEvent::delete_;
    }
    return events & events_;
}

}  // namespace pf
