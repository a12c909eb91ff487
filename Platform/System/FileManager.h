#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Error.h"

namespace pf {

// What attributesOfItem() reports about one item (symbolic links are not followed).
struct FileAttributes {
    enum class Type { Regular, Directory, SymbolicLink, Other };
    Type type = Type::Other;
    unsigned permissions = 0;  // the permission bits, 07777 at most
    std::uint64_t size = 0;
    Date modificationDate;
    Date accessDate;
    Date creationDate;  // the birth time where the file system records one, else the change time
    bool immutable = false;
    bool hidden = false;
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t linkCount = 0;
};

// File-system operations on paths. Every failing operation returns false (or nullopt)
// and describes the failure in `error` as a POSIX error; none of them throws.
//
// Hidden items: an item is hidden when its name begins with "." or when it carries the
// extended attribute kHiddenAttribute (what setHidden() sets, for items whose name must
// stay as it is).
//
// Thread rule: stateless; every member is static and safe from any thread.
class FileManager {
public:
    static constexpr std::string_view kHiddenAttribute = "user.quorix.hidden";

    // Whether something is at `path` (symbolic links followed); optionally whether it is a
    // directory.
    static bool fileExists(std::string_view path, bool* isDirectory = nullptr);
    // Whether an item is at `path` itself (a dangling symbolic link counts).
    static bool itemExists(std::string_view path);

    // Creates a directory. With `intermediates` missing parents are created too and an
    // existing directory is success; without, an existing item is an error.
    static bool createDirectory(std::string_view path, bool intermediates, Ref<Error>* error = nullptr,
                                unsigned mode = 0755);

    // Copies an item, folders recursively, keeping permissions, modification times,
    // symbolic links (as links) and extended attributes. The destination must not exist.
    // A failure removes whatever part of the copy was made; the source is never touched.
    static bool copyItem(std::string_view source, std::string_view destination, Ref<Error>* error = nullptr);
    // Moves an item; the destination must not exist. Across file systems the item is
    // copied beside the destination under a temporary name, renamed into place and only
    // then removed from its source, so a failure at any point loses nothing (after a
    // failed removal of the source both copies remain and the error says so).
    static bool moveItem(std::string_view source, std::string_view destination, Ref<Error>* error = nullptr);
    // Removes an item, folders with everything in them. Symbolic links are removed, never
    // followed.
    static bool removeItem(std::string_view path, Ref<Error>* error = nullptr);

    static std::optional<FileAttributes> attributesOfItem(std::string_view path, Ref<Error>* error = nullptr);
    static bool setPermissions(std::string_view path, unsigned permissions, Ref<Error>* error = nullptr);
    // The immutable flag of the file system: an immutable item can't be changed, renamed
    // or removed. Changing it needs the CAP_LINUX_IMMUTABLE capability (EPERM otherwise).
    static bool setImmutable(std::string_view path, bool immutable, Ref<Error>* error = nullptr);
    static bool isHidden(std::string_view path);
    // Sets or clears the hidden attribute; clearing it leaves a dot-name hidden.
    static bool setHidden(std::string_view path, bool hidden, Ref<Error>* error = nullptr);
    // Whether `path` is a package: a directory whose extension names a bundle kind
    // (".app", ".bundle", ".framework", ".plugin", …).
    static bool isPackage(std::string_view path);

    // The names in a directory, hidden ones included, sorted bytewise.
    static std::optional<std::vector<std::string>> contentsOfDirectory(std::string_view path,
                                                                       Ref<Error>* error = nullptr);
    // A new, empty, private (0700) folder with a unique name in the temporary folder.
    static std::optional<std::string> createTemporaryDirectory(std::string_view prefix = "qx",
                                                               Ref<Error>* error = nullptr);

    // The last path component and the folder above it ("/a/b" -> "b" and "/a").
    static std::string lastPathComponent(std::string_view path);
    static std::string deletingLastPathComponent(std::string_view path);
};

}  // namespace pf
