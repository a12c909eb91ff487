#pragma once

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Value.h"

namespace pf {

// The stored values of one user-defaults domain: a property-list file
// (<Preferences folder>/<domain>.plist) shared by every process of the user.
//
// Reads are served from a cache that is refreshed whenever the file was replaced: the
// cache keeps the file it was read from open, so a newer file can never masquerade as it
// by reusing its inode. Writes hold an exclusive flock() on "<domain>.plist.lock", read
// the file afresh, apply only the keys they change and replace the file atomically
// (temporary file, fsync, rename, fsync of the folder). So processes writing different
// keys never lose each other's writes, and a crash at any moment leaves the previous or
// the new file, whole. A file that can't be parsed reads as empty and, on the next write,
// is moved aside as "<domain>.plist.corrupt-<time>" rather than overwritten.
//
// Thread rule: thread-safe; one object per file and process (forPath() shares them), its
// state guarded by its mutex.
class UserDefaultsDomain {
public:
    static Ref<UserDefaultsDomain> forPath(const std::string& path);

    UserDefaultsDomain(const UserDefaultsDomain&) = delete;
    UserDefaultsDomain& operator=(const UserDefaultsDomain&) = delete;
    ~UserDefaultsDomain();

    const std::string& path() const { return path_; }
    // The values as they are on disk now (the cache when the file has not changed).
    Dictionary values();
    // Sets each key to its value (nil removes the key) in one locked read-modify-write.
    bool apply(const std::vector<std::pair<std::string, Value>>& changes, Ref<Error>* error = nullptr);
    // Removes the whole domain.
    bool remove(Ref<Error>* error = nullptr);

private:
    friend struct ObjectAccess;
    explicit UserDefaultsDomain(std::string path) : path_(std::move(path)) {}

    bool refreshLocked();
    void forgetFileLocked();
    int lockFile(Ref<Error>* error);

    const std::string path_;
    std::mutex mutex_;
    Dictionary cache_;
    int cachedFile_ = -1;  // the file cache_ was read from, kept open
    struct stat cachedIdentity_ {};
    bool cachedCorrupt_ = false;
};

}  // namespace pf
