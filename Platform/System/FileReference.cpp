#include "Platform/System/FileReference.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Reference URLs have this path followed by "<device>.<inode>", for example "/.file/id=2049.131".
constexpr std::string_view kReferencePrefix = "/.file/id=";
// The last paths seen for items whose reference is gone, so their reference URLs still resolve.
constexpr std::size_t kRememberedPaths = 4096;
// How far the search for a moved item reaches: folders up from where it was last seen, and
// entries looked at in all.
constexpr int kSearchLevels = 3;
// Shared by all levels of one locate() call. Once it reaches zero the search stops wherever it is.
constexpr std::size_t kSearchEntries = 20000;

using Key = std::pair<dev_t, ino_t>;

// Every member is guarded by `mutex`. `descriptors` counts the live references that hold an open
// descriptor; forPath keeps one only while that count is below `budget`.
struct Registry {
    std::mutex mutex;
    std::map<Key, std::weak_ptr<FileReference>> references;
    std::map<Key, FileIdentity> remembered;
    std::deque<Key> rememberedOrder;
    // Only consulted when a reference is created; lowering it closes no descriptors that are
    // already held.
    std::size_t budget = 256;
    std::size_t descriptors = 0;

    void remember(const FileIdentity& identity) {
        const Key key{identity.device, identity.inode};
        // insert_or_assign reports true only for a new key, so refreshing a known item updates its
        // identity without moving it in the order. Eviction is therefore by first insertion,
        // oldest first, once 4096 keys are held.
        if (remembered.insert_or_assign(key, identity).second) {
            rememberedOrder.push_back(key);
            if (rememberedOrder.size() > kRememberedPaths) {
                remembered.erase(rememberedOrder.front());
                rememberedOrder.pop_front();
            }
        }
    }
};

Registry& registry() {
    static Registry* shared = new Registry;  // outlives every static that might use it
    return *shared;
}

// Returns the birth time in nanoseconds (2 s and 5 ns gives 2000000005). It returns 0 when statx
// fails or the file system supplies no birth time, and isSameItem treats 0 as unknown.
std::uint64_t birthTimeOf(int dirfd, const char* path, int flags) {
    struct statx info {};
    if (::statx(dirfd, path, flags, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) return 0;
    return static_cast<std::uint64_t>(info.stx_btime.tv_sec) * 1'000'000'000u + info.stx_btime.tv_nsec;
}

// The identity of what is at `path` now (links not followed), or nullopt.
std::optional<FileIdentity> identityAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, birthTimeOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW), path};
}

// "/a/b" gives "/a", "/a" and "/" give "/", and a path with no slash also gives "/"; locate only
// passes absolute paths.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Looks for the item below `root`, breadth first, at most `depth` levels down, on the item's
// own device, within the entry budget.
std::optional<std::string> searchBelow(const std::string& root, int depth, const FileIdentity& wanted,
                                       std::size_t& entriesLeft) {
    // `level` doubles as the breadth-first queue: `next` walks it while subfolders are appended.
    // The root is depth 0, so `depth` 1 examines only the root's own entries.
    std::vector<std::pair<std::string, int>> level{{root, 0}};
    for (std::size_t next = 0; next < level.size(); ++next) {
        const auto [folder, folderDepth] = level[next];
        DIR* directory = ::opendir(folder.c_str());
        if (!directory) continue;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (entriesLeft == 0) break;
            --entriesLeft;
            const std::string path = (folder == "/" ? "" : folder) + "/" + std::string(name);
            // The inode from the directory entry is a cheap first filter. A match is then
            // confirmed with lstat and birth time, so an unrelated item on another device with the
            // same inode number is rejected.
            if (entry->d_ino == wanted.inode) {
                if (auto found = identityAt(path); found && found->isSameItem(wanted)) {
                    ::closedir(directory);
                    return path;
                }
            }
            // Descends only through real folders on the item's own device. lstat rejects links to
            // folders, and DT_UNKNOWN entries are checked the same way.
            if (folderDepth + 1 < depth && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)) {
                struct stat info {};
                if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == wanted.device) {
                    level.emplace_back(path, folderDepth + 1);
                }
            }
        }
        ::closedir(directory);
    }
    return std::nullopt;
}

// Where the item is now: at its hint, else renamed within the hint's folder, else below one
// of the folders further up (an enclosing folder was moved or renamed).
std::optional<std::string> locate(const FileIdentity& identity) {
    // A relative or empty hint gives no place to start, so nothing is searched.
    if (identity.pathHint.empty() || identity.pathHint.front() != '/') return std::nullopt;
    if (auto here = identityAt(identity.pathHint); here && here->isSameItem(identity)) return identity.pathHint;
    std::size_t entriesLeft = kSearchEntries;
    std::string folder = parentOf(identity.pathHint);
    // With hint /h/u/d/a.txt: level 1 lists /h/u/d only, level 2 searches /h/u two deep, and level
    // 3 searches /h three deep. Lower levels are searched again, and that costs entries from the
    // same budget.
    for (int level = 1; level <= kSearchLevels; ++level) {
        if (auto found = searchBelow(folder, level, identity, entriesLeft)) return found;
        if (folder == "/" || entriesLeft == 0) break;
        folder = parentOf(folder);
    }
    return std::nullopt;
}

// Accepts only "<digits>.<digits>" after the prefix with nothing left over. "12.345" yields (12,
// 345), while "12.", ".345" and "12.345x" are rejected.
std::optional<Key> keyOfReferenceURL(const URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path();
    if (!path.starts_with(kReferencePrefix)) return std::nullopt;
    const std::string_view rest = std::string_view(path).substr(kReferencePrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    unsigned long long device = 0, inode = 0;
    const auto first = std::from_chars(rest.data(), rest.data() + dot, device);
    const auto second = std::from_chars(rest.data() + dot + 1, rest.data() + rest.size(), inode);
    if (first.ec != std::errc() || first.ptr != rest.data() + dot || second.ec != std::errc() ||
        second.ptr != rest.data() + rest.size())
        return std::nullopt;
    return Key(static_cast<dev_t>(device), static_cast<ino_t>(inode));
}

}  // namespace

// --- FileIdentity -------------------------------------------------------------------------

std::string FileIdentity::serialized() const {
    // Format version 1 with device, inode, birth time and path hint, separated by colons, e.g.
    // "1:2049:131:0:/tmp/a".
    return format("1:%llu:%llu:%llu:%@", static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                  static_cast<unsigned long long>(birthTime), pathHint);
}

std::optional<FileIdentity> FileIdentity::fromSerialized(std::string_view text) {
    if (!text.starts_with("1:")) return std::nullopt;
    text.remove_prefix(2);
    unsigned long long numbers[3] = {};
    for (unsigned long long& number : numbers) {
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        // Each number must be followed by ':'. After the third, the remainder is taken whole as
        // the path, so colons inside the path survive.
        if (ec != std::errc() || end == text.data() + text.size() || *end != ':') return std::nullopt;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    }
    // The hint must be absolute and free of NUL bytes; anything else makes the whole text invalid.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    return FileIdentity{static_cast<dev_t>(numbers[0]), static_cast<ino_t>(numbers[1]), numbers[2], std::string(text)};
}

bool FileIdentity::isSameItem(const FileIdentity& other) const {
    if (device != other.device || inode != other.inode) return false;
    // A zero birth time on either side means unknown, so device and inode alone decide. Otherwise
    // differing birth times reveal a reused inode.
    return birthTime == 0 || other.birthTime == 0 || birthTime == other.birthTime;
}

// --- FileReference ------------------------------------------------------------------------

FileReference::FileReference(int descriptor, FileIdentity identity, bool isDirectory)
    : descriptor_(descriptor), isDirectory_(isDirectory), identity_(std::move(identity)) {}

Ref<FileReference> FileReference::forPath(std::string_view path, Ref<Error>* error) {
    const std::string target(path);
    // O_PATH needs no read permission on the item, and without O_NOFOLLOW a link at `path`
    // resolves to its target's identity.
    const int descriptor = ::open(target.c_str(), O_PATH | O_CLOEXEC);
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't find", path);
        if (descriptor >= 0) ::close(descriptor);
        return nullptr;
    }
    FileIdentity identity{info.st_dev, info.st_ino, birthTimeOf(descriptor, "", AT_EMPTY_PATH), target};
    // realpath makes the hint absolute so locate can search from it. If it fails the path stays as
    // given.
    if (char resolved[PATH_MAX]; ::realpath(target.c_str(), resolved)) identity.pathHint = resolved;

    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    std::weak_ptr<FileReference>& slot = shared.references[{info.st_dev, info.st_ino}];
    // A live reference to the same item is shared, and the descriptor just opened is closed, so
    // each item has one FileReference at a time.
    if (Ref<FileReference> live = slot.lock(); live && live->identity_.isSameItem(identity)) {
        ::close(descriptor);
        return live;
    }  // else none, or one whose item is gone and whose inode was reused: this is another item
    // Beyond the budget the reference holds -1, and its path() relies on locate() alone.
    const bool keepsDescriptor = shared.descriptors < shared.budget;
    if (keepsDescriptor) ++shared.descriptors;
    else ::close(descriptor);
    shared.remember(identity);
    Ref<FileReference> reference = make<FileReference>(keepsDescriptor ? descriptor : -1, std::move(identity),
                                                       S_ISDIR(info.st_mode));
    slot = reference;
    return reference;
}

Ref<FileReference> FileReference::forIdentity(const FileIdentity& identity, Ref<Error>* error) {
    {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        const auto found = shared.references.find({identity.device, identity.inode});
        if (found != shared.references.end()) {
            if (Ref<FileReference> live = found->second.lock(); live && live->identity_.isSameItem(identity)) return live;
        }
    }
    // The registry mutex is released first: locate walks folders, and forPath takes the same
    // non-recursive mutex.
    const std::optional<std::string> path = locate(identity);
    Ref<FileReference> reference = path ? forPath(*path, error) : nullptr;
    // The identity is checked again on what forPath opened, since another item may have taken the
    // path between locate and open.
    if (reference && reference->identity().isSameItem(identity)) return reference;
    reportPOSIXError(error, ENOENT, "The item is not where it was, nor near it:", identity.pathHint);
    return nullptr;
}

Ref<FileReference> FileReference::forURL(const URL& url, Ref<Error>* error) {
    if (auto key = keyOfReferenceURL(url)) {
        std::optional<FileIdentity> identity;
        {
            Registry& shared = registry();
            std::lock_guard lock(shared.mutex);
            const auto found = shared.references.find(*key);
            if (found != shared.references.end()) {
                // A live reference is returned on the device/inode key alone, without a birth-time
                // check.
                if (Ref<FileReference> live = found->second.lock()) return live;
            }
            if (const auto remembered = shared.remembered.find(*key); remembered != shared.remembered.end()) {
                identity = remembered->second;
            }
        }
        // A reference released earlier is found again through its remembered identity and last
        // path.
        if (identity) return forIdentity(*identity, error);
        reportPOSIXError(error, ENOENT, "No item is known for", url.absoluteString());
        return nullptr;
    }
    if (!url.isFileURL()) {
        reportPOSIXError(error, EINVAL, "Not a file URL:", url.absoluteString());
        return nullptr;
    }
    return forPath(url.path(), error);
}

bool FileReference::isFileReferenceURL(const URL& url) {
    return keyOfReferenceURL(url).has_value();
}

std::optional<URL> FileReference::fileReferenceURL(const URL& url) {
    if (isFileReferenceURL(url)) return url;
    Ref<FileReference> reference = forURL(url);
    if (!reference) return std::nullopt;
    return reference->referenceURL();
}

std::optional<URL> FileReference::filePathURL(const URL& url) {
    if (!url.isFileURL()) return std::nullopt;
    if (!isFileReferenceURL(url)) return url;
    Ref<FileReference> reference = forURL(url);
    if (!reference) return std::nullopt;
    auto path = reference->path();
    if (!path) return std::nullopt;
    // A reference URL resolves to the item's current path; an ordinary file URL is returned
    // unchanged.
    return URL::fileURLWithPath(*path, reference->isDirectory());
}

std::size_t FileReference::descriptorBudget() {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    return shared.budget;
}

void FileReference::setDescriptorBudget(std::size_t budget) {
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.budget = budget;
}

FileReference::~FileReference() {
    Registry& shared = registry();
    // The registry mutex is taken before the reference's own mutex; other code that needs both
    // must use the same order.
    std::lock_guard lock(shared.mutex);
    {
        std::lock_guard own(mutex_);
        // Remembering the latest identity, whose hint path() may have refreshed, lets forURL find
        // the item after this reference is gone.
        shared.remember(identity_);
    }
    const auto found = shared.references.find({identity_.device, identity_.inode});
    // A reference dying here has an expired weak slot. A slot now holding a newer live reference
    // for a reused inode is left alone.
    if (found != shared.references.end() && found->second.expired()) shared.references.erase(found);
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        --shared.descriptors;
    }
}

std::optional<std::string> FileReference::pathThroughDescriptor() const {
    struct stat info {};
    // A link count of 0 means the item was removed, so there is no path to report.
    if (::fstat(descriptor_, &info) != 0 || info.st_nlink == 0) return std::nullopt;
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
    // readlink does not NUL-terminate, so the string is built from the returned length.
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string> FileReference::path() const {
    // The identity is copied under the mutex so the file-system work below runs unlocked; only the
    // new hint is written back.
    FileIdentity wanted;
    {
        std::lock_guard lock(mutex_);
        wanted = identity_;
    }
    std::optional<std::string> path;
    if (descriptor_ >= 0) {
        // The kernel follows the item; its name can still be stale (the name we opened was
        // unlinked while another hard link lives on, or it lies outside this mount namespace).
        path = pathThroughDescriptor();
        if (!path) return std::nullopt;  // removed: the descriptor knows for sure
        if (auto here = identityAt(*path); !here || !here->isSameItem(wanted)) path.reset();
    }
    // Reached when no descriptor is held or the kernel's name now leads elsewhere.
    if (!path) path = locate(wanted);
    if (path) {
        std::lock_guard lock(mutex_);
        identity_.pathHint = *path;
    }
    return path;
}

FileIdentity FileReference::identity() const {
    FileIdentity current;
    {
        std::lock_guard lock(mutex_);
        current = identity_;
    }
    // path() refreshes the stored hint as well, so later calls start their search from the newer
    // location.
    if (auto path = this->path()) current.pathHint = *path;
    return current;
}

URL FileReference::referenceURL() const {
    return *URL::fromString(format("file://%@%llu.%llu", kReferencePrefix, static_cast<unsigned long long>(identity_.device),
                                   static_cast<unsigned long long>(identity_.inode)));
}

}  // namespace pf
