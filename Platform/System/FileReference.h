#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

namespace pf {

// Who an item is, in a form that can be stored and resolved again later, also by another
// process or after a restart: its device and inode, its birth time where the file system
// keeps one (so a reused inode is not taken for the item), and where it was last seen.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t birthTime = 0;  // nanoseconds since the epoch; 0 when unknown
    std::string pathHint;

    // "1:<device>:<inode>:<birth>:<path>"; fromSerialized refuses anything else.
    std::string serialized() const;
    static std::optional<FileIdentity> fromSerialized(std::string_view text);
    bool isSameItem(const FileIdentity& other) const;
};

// A file-system item held by identity rather than by path: it keeps following the item
// through renames and moves, and knows when the item is gone.
//
// While the process holds few references, each holds an O_PATH descriptor of its item, so
// the kernel follows renames for it and the inode can't be reused meanwhile. Beyond a
// budget of descriptors (descriptorBudget()), references hold none and find their item by
// identity: at the last path it was seen, else among the entries of the folders around it
// (the item renamed, or an enclosing folder moved), a bounded search.
//
// The registry holds references weakly: asking twice for an item while a reference lives
// gives the same object, and a reference nobody holds is gone with its descriptor (a
// deleted item is not kept on disk by it). Reference URLs ("file:///.file/id=<device>.
// <inode>") resolve through the live reference, else through the last path the process saw
// for the item; identities (FileIdentity) are what to store or send elsewhere.
//
// Thread rule: thread-safe; the registry is locked, and a reference's last known path is
// guarded by its own mutex.
class FileReference {
public:
    // The reference of the item at `path` (symbolic links followed), or null when nothing
    // is there.
    static Ref<FileReference> forPath(std::string_view path, Ref<Error>* error = nullptr);
    // The reference named by a reference URL, or of the item at a path URL.
    static Ref<FileReference> forURL(const URL& url, Ref<Error>* error = nullptr);
    // The reference of a stored identity's item, wherever it is now; null when it can't be
    // found (or is gone).
    static Ref<FileReference> forIdentity(const FileIdentity& identity, Ref<Error>* error = nullptr);

    static bool isFileReferenceURL(const URL& url);
    // A path URL gives the reference URL of its item (nullopt when nothing is there); a
    // reference URL is returned as it is.
    static std::optional<URL> fileReferenceURL(const URL& url);
    // A reference URL gives the item's current path URL (nullopt when the item is gone or
    // the reference unknown); any other file URL is returned as it is.
    static std::optional<URL> filePathURL(const URL& url);

    // How many references may hold a descriptor at once (default 256).
    static std::size_t descriptorBudget();
    static void setDescriptorBudget(std::size_t budget);

    FileReference(const FileReference&) = delete;
    FileReference& operator=(const FileReference&) = delete;
    ~FileReference();

    // The item's current path, or nullopt once it has been removed (or can't be found).
    std::optional<std::string> path() const;
    bool exists() const { return path().has_value(); }
    bool isDirectory() const { return isDirectory_; }
    URL referenceURL() const;
    // The identity to store, with the current path as its hint.
    FileIdentity identity() const;
    dev_t device() const { return identity_.device; }
    ino_t inode() const { return identity_.inode; }
    // The O_PATH descriptor (owned by the reference), or -1 beyond the descriptor budget.
    int descriptor() const { return descriptor_; }

private:
    friend struct ObjectAccess;
    FileReference(int descriptor, FileIdentity identity, bool isDirectory);

    std::optional<std::string> pathThroughDescriptor() const;

    const int descriptor_;
    const bool isDirectory_;
    mutable std::mutex mutex_;
    mutable FileIdentity identity_;  // pathHint guarded by mutex_; the rest fixed
};

}  // namespace pf
