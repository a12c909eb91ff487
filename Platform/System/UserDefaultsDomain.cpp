/*
 * Keeps one cached, parsed copy of a domain file per process and serializes writers across threads
 * with the object's mutex and across processes with flock() on a ".lock" file beside it. values()
 * and apply() both call refreshLocked() under the mutex: it stats the path, compares that with the
 * stat of the descriptor the cache was read from, and reads and parses again only when they
 * differ. apply() takes the mutex first and the file lock second, refreshes, moves an unparsable
 * file aside, merges the changes into the fresh cache, writes the whole dictionary and refreshes
 * again so the cache follows the new file. remove() takes the same two locks and unlinks the file.
 */
#include "Platform/System/UserDefaultsDomain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "Platform/Foundation/Log.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    // Size and nanosecond mtime are compared as well as device and inode, so a file rewritten in
    // place under the same inode still counts as changed.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::optional<Data> readDescriptor(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        // Each pread() starts at the number of bytes already collected, so the descriptor's own
        // offset is never used; EINTR is retried, any other error gives nullopt, and a read of 0
        // bytes ends the file.
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return Data(std::move(bytes));
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

// The file's dictionary: empty when there is no file; nullopt when it can't be parsed.
std::optional<Dictionary> parseDomain(const Data& data, const std::string& path) {
    // A zero-byte file counts as an empty domain, not as damage.
    if (data.empty()) return Dictionary();
    Ref<Error> error;
    auto value = PropertyList::fromData(data, &error);
    // A file that parses to something other than a dictionary, such as an array, counts as damaged
    // as well.
    if (value && value->dictionary()) return *value->dictionary();
    PF_LOG_ERROR("User defaults %@ can't be read: %@", path,
                 value ? std::string("the file holds no dictionary") : error->localizedDescription());
    return std::nullopt;
}

// Owns the lock descriptor for one write, so every return path in apply() and remove() drops the
// flock.
class FlockHolder {
public:
    explicit FlockHolder(int fd) : fd_(fd) {}
    FlockHolder(const FlockHolder&) = delete;
    FlockHolder& operator=(const FlockHolder&) = delete;
    ~FlockHolder() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    int fd_;
};

}  // namespace

Ref<UserDefaultsDomain> UserDefaultsDomain::forPath(const std::string& path) {
    // Leaked on purpose-free heap statics so forPath() still works during static destruction.
    static std::mutex* mutex = new std::mutex;
    static auto* domains = new std::map<std::string, WeakRef<UserDefaultsDomain>>;
    std::lock_guard lock(*mutex);
    // operator[] adds an empty weak slot for a new path; slots are refilled when they expire and
    // never erased.
    WeakRef<UserDefaultsDomain>& slot = (*domains)[path];
    // The weak slot expires once no Ref is left, and a new object is then made; while any holder
    // lives, every caller shares one cache and one mutex.
    Ref<UserDefaultsDomain> domain = slot.lock();
    if (!domain) {
        domain = make<UserDefaultsDomain>(path);
        slot = domain;
    }
    return domain;
}

UserDefaultsDomain::~UserDefaultsDomain() {
    forgetFileLocked();
}

void UserDefaultsDomain::forgetFileLocked() {
    // Resetting all four fields together keeps the rule that cachedFile_ < 0 means no file is
    // cached, with an empty cache and no corrupt flag.
    if (cachedFile_ >= 0) ::close(cachedFile_);
    cachedFile_ = -1;
    cachedIdentity_ = {};
    cache_ = Dictionary();
    cachedCorrupt_ = false;
}

// Re-reads the file when it is not the one the cache came from. Returns false when the
// file exists but can't be parsed (the cache is then empty).
bool UserDefaultsDomain::refreshLocked() {
    struct stat current {};
    // A path that can't be stat'ed (no file yet, or removed) reads as an empty domain and is not
    // treated as damage.
    if (::stat(path_.c_str(), &current) != 0) {
        forgetFileLocked();
        return true;
    }
    // Fast path: the file is the same one already cached, so nothing is read and the earlier parse
    // result is returned; because that descriptor is kept open, its inode can't be reused by a
    // newer file.
    if (cachedFile_ >= 0 && sameFile(current, cachedIdentity_)) return !cachedCorrupt_;
    // The identity is taken by fstat() on the descriptor actually read, so a file swapped between
    // stat() and open() is recorded as the file that was parsed.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        if (fd >= 0) ::close(fd);
        forgetFileLocked();
        return true;
    }
    auto data = readDescriptor(fd);
    // A read error and a parse failure both mark the cache as damaged.
    auto values = data ? parseDomain(*data, path_) : std::nullopt;
    // The old descriptor must be closed and the fields cleared before the new ones are stored,
    // because forgetFileLocked() resets cachedFile_.
    forgetFileLocked();
    cachedFile_ = fd;
    cachedIdentity_ = opened;
    cachedCorrupt_ = !values;
    cache_ = values.value_or(Dictionary());
    return !cachedCorrupt_;
}

Dictionary UserDefaultsDomain::values() {
    std::lock_guard lock(mutex_);
    refreshLocked();
    return cache_;
}

int UserDefaultsDomain::lockFile(Ref<Error>* error) {
    const std::string folder = FileManager::deletingLastPathComponent(path_);
    // The folder is created with mode 0700 first, since the lock file lives inside it.
    if (!FileManager::createDirectory(folder, true, error, 0700)) return -1;
    const std::string lockPath = path_ + ".lock";
    // Locking a separate file lets the plist be replaced by rename while the lock is held; a lock
    // on the plist's own descriptor would stay on the old inode.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportPOSIXError(error, errno, "Couldn't open the lock of", path_);
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            reportPOSIXError(error, errno, "Couldn't lock", path_);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool UserDefaultsDomain::apply(const std::vector<std::pair<std::string, Value>>& changes, Ref<Error>* error) {
    // The mutex orders this process's threads and the flock orders processes; a refresh under both
    // locks sees the latest file any writer produced.
    std::lock_guard lock(mutex_);
    const int lockFd = lockFile(error);
    if (lockFd < 0) return false;
    FlockHolder holder(lockFd);
    if (!refreshLocked()) {
        // The suffix is whole seconds since 1970, so a second damaged file in the same second is
        // renamed over the first aside copy.
        const std::string aside = path_ + ".corrupt-" + std::to_string(static_cast<long long>(Date::now().timeIntervalSince1970()));
        PF_LOG_ERROR("User defaults %@ is damaged; it is kept as %@", path_, aside);
        if (::rename(path_.c_str(), aside.c_str()) != 0)
            return reportPOSIXError(error, errno, "Couldn't move the damaged user defaults aside:", path_);
        // With the damaged file gone the cache is empty, so the write below creates a new file
        // holding only these changes.
        forgetFileLocked();
    }
    Dictionary updated = cache_;
    for (const auto& [key, value] : changes) updated.set(Value(key), value);
    // Writing a key's current value again leaves the file untouched; the cachedFile_ check still
    // lets a missing file be created.
    if (updated == cache_ && cachedFile_ >= 0) return true;
    // Removing keys from a domain that has no file does not create an empty one.
    if (updated.empty() && cachedFile_ < 0) return true;
    if (!PropertyList::writeFile(Value(updated), path_, PropertyList::Format::XML, error, 0600)) return false;
    // Re-reading stores the new file's descriptor and identity, so the next values() takes the
    // fast path; the result is ignored because the write has just succeeded.
    refreshLocked();
    return true;
}

bool UserDefaultsDomain::remove(Ref<Error>* error) {
    std::lock_guard lock(mutex_);
    const int lockFd = lockFile(error);
    if (lockFd < 0) return false;
    FlockHolder holder(lockFd);
    forgetFileLocked();
    // A missing file counts as success, so removing a domain that was never stored returns true;
    // the ".lock" file stays.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return reportPOSIXError(error, errno, "Couldn't remove", path_);
    return true;
}

}  // namespace pf
