/*
 * Watches a file or folder through SourceManager vnode registrations that deliver inotify masks,
 * and reports the changes as VnodeEvent bits merged by bitwise or. create() duplicates the
 * caller's descriptor, so the source closes only its own; watch() records size, link count and
 * folder kind, then registers a callback that holds a weak reference. translate() maps the mask
 * bits and compares a fresh fstat with the stored size and link count, then keeps only the
 * requested events. For a folder, followParentLocked() also watches the folder that holds it,
 * since leaving the parent may show only as a changed link count.
 */
#include "Platform/Dispatch/DispatchVnodeSource.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace pf {

std::shared_ptr<DispatchVnodeSource> DispatchVnodeSource::create(int fd, VnodeEvent events,
                                                                 DispatchQueueRef queue) {
    // F_DUPFD_CLOEXEC returns the lowest free descriptor with close-on-exec set, so the caller may
    // close its own fd afterwards.
    const int duplicate = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        return nullptr;
    }
    std::shared_ptr<DispatchVnodeSource> source(
        new DispatchVnodeSource(duplicate, events, std::move(queue)));
    // When watch fails, the source is freed here and its destructor closes the duplicate.
    if (!source->watch()) {
        return nullptr;  // errno from fstat or inotify
    }
    return source;
}

DispatchVnodeSource::DispatchVnodeSource(int fd, VnodeEvent events, DispatchQueueRef queue)
    : DispatchSource(std::move(queue), Merge::bitwiseOr), fd_(fd), events_(events) {}

DispatchVnodeSource::~DispatchVnodeSource() {
    removeWatchesLocked();  // no other reference is left: nothing can race
    close(fd_);
}

bool DispatchVnodeSource::watch() {
    struct stat status {};
    if (fstat(fd_, &status) != 0) {
        return false;
    }
    lastSize_ = status.st_size;
    lastLinkCount_ = status.st_nlink;
    isFolder_ = S_ISDIR(status.st_mode);
    // followParentLocked expects the state lock, so it is taken before registering.
    const auto lock = lockState();
    registration_ =
        SourceManager::shared().addVnode(fd_, [weak = weak_from_this()](std::uint32_t mask) {
            if (const auto self = weak.lock()) {
                static_cast<DispatchVnodeSource&>(*self).itemChanged(mask);
            }
        });
    if (registration_ == 0) {
        return false;
    }
    followParentLocked();
    return true;
}

void DispatchVnodeSource::stopWatchingLocked() {
    watching_ = false;
    removeWatchesLocked();
}

void DispatchVnodeSource::removeWatchesLocked() {
    for (SourceManager::Id* registration : {&registration_, &parentRegistration_}) {
        if (*registration != 0) {
            SourceManager::shared().removeVnode(*registration);
            *registration = 0;
        }
    }
}

void DispatchVnodeSource::itemChanged(std::uint32_t mask) {
    // A move of this item may give it a new parent, so the parent watch is updated before the
    // events merge.
    if ((mask & IN_MOVE_SELF) != 0) {
        const auto lock = lockState();
        followParentLocked();
    }
    const VnodeEvent events = translate(mask);
    if (any(events)) {
        mergeEvent(static_cast<std::uint64_t>(events));
    }
}

void DispatchVnodeSource::parentChanged(std::uint32_t mask) {
    // Only an entry removal or a lost-event overflow in the parent can mean this folder left it.
    if ((mask & (IN_DELETE | IN_MOVED_FROM | IN_Q_OVERFLOW)) == 0) {
        return;
    }
    const VnodeEvent events = translate(0);  // only the link count can tell
    if (any(events)) {
        mergeEvent(static_cast<std::uint64_t>(events));
    }
}

// Watches the folder that holds this folder now; the descriptor's magic link names it.
void DispatchVnodeSource::followParentLocked() {
    if (!isFolder_ || !watching_) {
        return;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
    char path[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length.
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) {
        return;
    }
    const std::string current(path, static_cast<std::size_t>(length));
    const std::size_t slash = current.rfind('/');
    // The link of a deleted folder ends in " (deleted)", and there is no parent to follow.
    if (current.ends_with(" (deleted)") || slash == std::string::npos) {
        return;
    }
    // For /a/b the parent is /a; for /b it is /.
    const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    // Same parent already watched: nothing changes.
    if (parent == parentPath_ && parentRegistration_ != 0) {
        return;
    }
    if (parentRegistration_ != 0) {
        SourceManager::shared().removeVnode(parentRegistration_);
        parentRegistration_ = 0;
    }
    parentPath_ = parent;
    // O_PATH opens the folder only as a handle for registering the watch, without read access.
    const int parentFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        return;
    }
    parentRegistration_ =
        SourceManager::shared().addVnode(parentFd, [weak = weak_from_this()](std::uint32_t mask) {
            if (const auto self = weak.lock()) {
                static_cast<DispatchVnodeSource&>(*self).parentChanged(mask);
            }
        });
    close(parentFd);  // the watch belongs to the folder, not to this descriptor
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
        // extend is set only when a modify left the file larger than last seen, for example 100 to
        // 150 bytes.
        if ((mask & IN_MODIFY) != 0 && status.st_size > lastSize_) {
            events |= VnodeEvent::extend;
        }
        if (status.st_nlink != lastLinkCount_) {
            events |= VnodeEvent::link;
        }
        // A link count of 0 also means deleted, which covers a removal seen only through the
        // parent.
        deleted = deleted || status.st_nlink == 0;
        lastSize_ = status.st_size;
        lastLinkCount_ = status.st_nlink;
    }
    // delete_ is reported once, even though later masks still see a link count of 0.
    if (deleted && !deleteReported_) {
        deleteReported_ = true;
        events |= VnodeEvent::delete_;
    }
    // Only the requested events are returned, but the stored size and link count were updated
    // either way.
    return events & events_;
}

}  // namespace pf
