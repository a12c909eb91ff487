#include "Platform/System/FileReference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/Foundation/Format.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

constexpr std::string_view kReferencePrefix = "/.file/id=";

struct Registry {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, Ref<FileReference>> references;
};

Registry& registry() {
    static Registry* shared = new Registry;  // outlives every static that might use it
    return *shared;
}

std::optional<std::pair<dev_t, ino_t>> identityOf(const URL& url) {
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
    return std::make_pair(static_cast<dev_t>(device), static_cast<ino_t>(inode));
}

}  // namespace

Ref<FileReference> FileReference::forPath(std::string_view path, Ref<Error>* error) {
    const int descriptor = ::open(std::string(path).c_str(), O_PATH | O_CLOEXEC);
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't find", path);
        if (descriptor >= 0) ::close(descriptor);
        return nullptr;
    }
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    Ref<FileReference>& slot = shared.references[{info.st_dev, info.st_ino}];
    if (slot) {
        ::close(descriptor);  // the registered descriptor keeps the same inode alive
    } else {
        slot = make<FileReference>(descriptor, info.st_dev, info.st_ino, S_ISDIR(info.st_mode));
    }
    return slot;
}

Ref<FileReference> FileReference::forURL(const URL& url, Ref<Error>* error) {
    if (auto identity = identityOf(url)) {
        Registry& shared = registry();
        std::lock_guard lock(shared.mutex);
        auto found = shared.references.find(*identity);
        if (found != shared.references.end()) return found->second;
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
    return identityOf(url).has_value();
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
    return URL::fileURLWithPath(*path, reference->isDirectory());
}

FileReference::~FileReference() {
    ::close(descriptor_);
}

std::optional<std::string> FileReference::path() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0 || info.st_nlink == 0) return std::nullopt;
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor_);
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length <= 0) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(length));
    // The kernel's name can be stale (the name we opened was unlinked while another hard
    // link lives on, or it lies outside this mount namespace): only answer a path that
    // really names this item now.
    struct stat current {};
    if (::lstat(path.c_str(), &current) != 0 || current.st_dev != device_ || current.st_ino != inode_) return std::nullopt;
    return path;
}

bool FileReference::exists() const {
    struct stat info {};
    return ::fstat(descriptor_, &info) == 0 && info.st_nlink > 0;
}

URL FileReference::referenceURL() const {
    return *URL::fromString(format("file://%@%llu.%llu", kReferencePrefix, static_cast<unsigned long long>(device_),
                                   static_cast<unsigned long long>(inode_)));
}

}  // namespace pf
