#pragma once

#include "Platform/Dispatch/DispatchSource.h"
#include "Platform/Dispatch/SourceManager.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace pf {

// Changes of a file-system item, with the platform's values.
enum class VnodeEvent : std::uint32_t {
    none = 0,
    delete_ = 1,     // its last name went away
    write = 2,       // contents written (entries changed, for a folder)
    extend = 4,      // a write made it larger
    attributes = 8,  // mode, owner, times, extended attributes or link count changed
    link = 16,       // link count changed
    rename = 32,     // moved or renamed
    revoke = 64,     // its file system was unmounted
    all = 127,
};

constexpr VnodeEvent operator|(VnodeEvent a, VnodeEvent b) {
    return static_cast<VnodeEvent>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr VnodeEvent operator&(VnodeEvent a, VnodeEvent b) {
    return static_cast<VnodeEvent>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr VnodeEvent& operator|=(VnodeEvent& a, VnodeEvent b) {
    return a = a | b;
}
constexpr bool any(VnodeEvent events) {
    return events != VnodeEvent::none;
}

// Watches one file-system item (inotify) and keeps following it through renames, because the
// watch belongs to the item, not to its path. data() holds the VnodeEvent bits seen since the
// handler last ran, limited to the requested ones. Deletion is seen through the link count
// reaching zero, since the source's own descriptor keeps the item open; link and extend come
// from comparing the item's link count and size with the previous event, so changes that
// cancel out between two events (a link and an unlink) show only as attributes. Events that
// happen between create() and the first resume() are delivered at that resume.
//
// Removing a folder tells the folder itself nothing while a descriptor holds it, so a folder's
// source also watches the folder's current parent and looks at the folder's link count when
// entries leave the parent; it moves that watch along when the folder is moved.
//
// Thread rule: thread-safe (see DispatchSource).
class DispatchVnodeSource : public DispatchSource {
public:
    // `fd` may be any descriptor of the item (O_PATH included); the source keeps a duplicate.
    // None, with errno set, when the item cannot be watched.
    static std::shared_ptr<DispatchVnodeSource> create(int fd, VnodeEvent events,
                                                       DispatchQueueRef queue);
    ~DispatchVnodeSource() override;

    VnodeEvent events() const { return events_; }

protected:
    void startWatchingLocked() override {}
    void stopWatchingLocked() override;

private:
    DispatchVnodeSource(int fd, VnodeEvent events, DispatchQueueRef queue);

    bool watch();
    void itemChanged(std::uint32_t inotifyMask);
    void parentChanged(std::uint32_t inotifyMask);
    VnodeEvent translate(std::uint32_t inotifyMask);
    void followParentLocked();
    void removeWatchesLocked();

    const int fd_;
    const VnodeEvent events_;
    SourceManager::Id registration_ = 0;
    bool isFolder_ = false;
    bool watching_ = true;
    std::string parentPath_;
    SourceManager::Id parentRegistration_ = 0;
    // Read and written on the source manager's thread only, after create().
    off_t lastSize_ = 0;
    nlink_t lastLinkCount_ = 0;
    bool deleteReported_ = false;
};

}  // namespace pf
