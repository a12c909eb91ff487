/*
 * Finds and makes the local folders an environment uses: the shared apps folder, the
 * world-writable teasers folder and per-ID folders in the user's Application Support. The apps and
 * teasers URLs are computed once per process behind call_once. AFXPrepareWorldWritableDirectory
 * walks a relative path one component at a time through directory descriptors, then sets the last
 * folder's mode through its descriptor.
 */
#include "SpecificTools/Environment/AFXEnvironmentDirectories.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// Sticky bit plus read, write and search for all: anyone may add entries, but others cannot remove
// or rename entries they do not own.
constexpr mode_t kWorldWritableSticky = S_ISVTX | 0777;
constexpr mode_t kParentMode = 0755;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Move-assignment swaps, so the descriptor held before goes to the source and is closed when
    // that source is destroyed.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

private:
    int fd_;
};

bool fail(pf::Ref<pf::Error>* error, int code, const std::string& what) {
    if (error) *error = pf::Error::make("NSPOSIXErrorDomain", code, what + ": " + std::strerror(code));
    return false;
}

// Opens the folder `name` inside `parent`, making it when missing; anything else in its
// place (a planted link or file) is removed first.
int openOrMakeFolder(int parent, const std::string& name, mode_t mode) {
    // Three rounds allow for a name that changes between the open, unlink and mkdir calls; after
    // that, errno is ELOOP.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return fd;
        // O_NOFOLLOW makes a link fail with ELOOP and O_DIRECTORY makes a file fail with ENOTDIR;
        // either one is removed and the loop tries again.
        if (errno == ENOTDIR || errno == ELOOP) {
            if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
        } else if (errno != ENOENT) {
            return -1;
        }
        // EEXIST is accepted, since another process may have made the folder first; the next round
        // opens it.
        if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
    }
    errno = ELOOP;
    return -1;
}

void clearImmutable(int fd) {
    int flags = 0;
    // The result of clearing the flag is not checked; if the flag stays, the fchmod that follows
    // fails.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
}

}  // namespace

std::optional<std::string> KTAcceptableURLDomainMask(pf::SearchPathDomainMask domain) {
    const std::string folder = pf::searchPath(pf::SearchPathDirectory::Applications, domain);
    if (folder.empty()) return std::nullopt;
    // Only the user's own Applications folder is created when missing; the local one must already
    // exist.
    if (domain == pf::UserDomainMask) pf::FileManager::createDirectory(folder, true);
    bool isDirectory = false;
    if (!pf::FileManager::fileExists(folder, &isDirectory) || !isDirectory) return std::nullopt;
    if (::access(folder.c_str(), W_OK) != 0) return std::nullopt;
    // The apps folder inside must not be someone else's (or a link of someone else's).
    if (!pf::isTrustedFolder(folder + "/" + std::string(AFXProductServiceName)))
        return std::nullopt;
    return folder;
}

pf::URL AFXMakeSharedAppsDirectoryURL() {
    for (pf::SearchPathDomainMask domain : {pf::LocalDomainMask, pf::UserDomainMask}) {
        if (auto folder = KTAcceptableURLDomainMask(domain)) {
            return pf::URL::fileURLWithPath(*folder + "/" + std::string(AFXProductServiceName), true);
        }
    }
    // Never a folder others may change: the user's own, where the put says why it can't.
    return pf::URL::fileURLWithPath(
        pf::searchPath(pf::SearchPathDirectory::Applications, pf::UserDomainMask) + "/" +
            std::string(AFXProductServiceName),
        true);
}

pf::URL AFXSharedAppsDirectoryURL() {
    static std::once_flag once;
    static pf::URL url;
    // The folder is chosen on the first call; later permission changes are not seen until the
    // process restarts.
    std::call_once(once, [] { url = AFXMakeSharedAppsDirectoryURL(); });
    return url;
}

std::string AFXTeasersDirectoryPath() {
    return pf::searchPath(pf::SearchPathDirectory::SharedUsers, pf::LocalDomainMask) + "/" +
           std::string(AFXProductServiceName) + "/Apps";
}

pf::URL AFXTeasersDirectoryURL() {
    static std::once_flag once;
    static pf::URL url;
    std::call_once(once, [] {
        const std::string shared = pf::searchPath(pf::SearchPathDirectory::SharedUsers, pf::LocalDomainMask);
        pf::Ref<pf::Error> error;
        // A failed preparation is only logged; the URL is still returned, and its path matches
        // AFXTeasersDirectoryPath.
        if (!AFXPrepareWorldWritableDirectory(shared, std::string(AFXProductServiceName) + "/Apps", &error)) {
            KT_LOG_ERROR("Did fail to prepare the teasers folder with error %@", error);
        }
        url = pf::URL::fileURLWithPath(AFXTeasersDirectoryPath(), true);
    });
    return url;
}

bool AFXPrepareWorldWritableDirectory(const std::string& trustedParent, std::string_view relativePath,
                                      pf::Ref<pf::Error>* error) {
    if (!pf::FileManager::createDirectory(trustedParent, true, error)) return false;
    Descriptor current(::open(trustedParent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return fail(error, errno, "Cannot open " + trustedParent);
    std::string_view rest = relativePath;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty, "." and ".." components are skipped, so "a//b" opens a then b, and "../b" opens
        // only b inside the trusted parent.
        if (name.empty() || name == "." || name == "..") continue;
        const bool isLast = rest.empty();
        // Parents along the way get 0755; only the last component gets the world-writable sticky
        // mode.
        Descriptor next(openOrMakeFolder(current.get(), name, isLast ? kWorldWritableSticky : kParentMode));
        if (next.get() < 0) return fail(error, errno, "Cannot make " + name + " in " + trustedParent);
        current = std::move(next);
    }
    clearImmutable(current.get());
    // The umask trims the mode mkdir gives; the folder gets its mode through its descriptor.
    if (::fchmod(current.get(), kWorldWritableSticky) != 0) return fail(error, errno, "Cannot open up the folder");
    return true;
}

pf::URL AFXEnvironmentSubdirectoryURL(const AFXEnvironmentID& identifier, std::string_view leaf) {
    // For example, the default ID, whose directory name is Default, with leaf Databases gives
    // <Application Support>/<product service name>/Default/Databases; the createDirectory result
    // is not checked, and the URL is returned either way.
    const std::string path = pf::searchPath(pf::SearchPathDirectory::ApplicationSupport, pf::UserDomainMask) + "/" +
                             std::string(AFXProductServiceName) + "/" + identifier.directoryName() + "/" +
                             std::string(leaf);
    pf::FileManager::createDirectory(path, true);
    return pf::URL::fileURLWithPath(path, true);
}
