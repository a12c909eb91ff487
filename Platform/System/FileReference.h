#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/URL.h"

namespace pf {

// A file-system item held by identity rather than by path: it keeps following the item
// through renames and moves within its file system, and knows when the item is gone.
// It holds an O_PATH descriptor of the item, which also keeps the item's inode from being
// reused, so a reference never silently starts naming another item.
//
// References are shared per item: asking twice for the same item gives the same object,
// and its reference URL ("file:///.file/id=<device>.<inode>") resolves back to it for
// the life of the process. Reference URLs are only meaningful inside the process that
// made them; what crosses process boundaries is the path URL.
//
// Thread rule: thread-safe; references are immutable and the registry is locked.
class FileReference {
public:
    // The reference of the item at `path` (symbolic links followed), or null when nothing
    // is there.
    static Ref<FileReference> forPath(std::string_view path, Ref<Error>* error = nullptr);
    // The reference named by a reference URL, or of the item at a path URL.
    static Ref<FileReference> forURL(const URL& url, Ref<Error>* error = nullptr);

    static bool isFileReferenceURL(const URL& url);
    // A path URL gives the reference URL of its item (nullopt when nothing is there); a
    // reference URL is returned as it is.
    static std::optional<URL> fileReferenceURL(const URL& url);
    // A reference URL gives the item's current path URL (nullopt when the item is gone or
    // the reference unknown); any other file URL is returned as it is.
    static std::optional<URL> filePathURL(const URL& url);

    FileReference(const FileReference&) = delete;
    FileReference& operator=(const FileReference&) = delete;
    ~FileReference();

    // The item's current path, or nullopt once it has been removed.
    std::optional<std::string> path() const;
    bool exists() const;
    bool isDirectory() const { return isDirectory_; }
    URL referenceURL() const;
    dev_t device() const { return device_; }
    ino_t inode() const { return inode_; }
    // The O_PATH descriptor (owned by the reference), for *at() calls and monitoring.
    int descriptor() const { return descriptor_; }

private:
    friend struct ObjectAccess;
    FileReference(int descriptor, dev_t device, ino_t inode, bool isDirectory)
        : descriptor_(descriptor), device_(device), inode_(inode), isDirectory_(isDirectory) {}

    int descriptor_;
    dev_t device_;
    ino_t inode_;
    bool isDirectory_;
};

}  // namespace pf
