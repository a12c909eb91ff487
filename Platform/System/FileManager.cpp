/*
 * Implements file-system operations on paths: existence checks, folder creation, copying, moving,
 * removal, attribute reads and changes, listing and path splitting. Copying goes through copyTree,
 * which dispatches on the lstat type to copyFile, copyDirectory (recursing over the sorted
 * listing) or copySymbolicLink, each carrying over bytes, extended attributes, permissions and
 * times as it can. moveItem first tries a rename that refuses to replace; when source and
 * destination lie on different file systems it copies into a hidden staging name beside the
 * destination, renames that into place and then removes the original. Failures become POSIX codes
 * through the optional error out-parameter.
 */
#include "Platform/System/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "Platform/Foundation/UUID.h"
#include "Platform/System/ExtendedAttributes.h"
#include "Platform/System/SearchPaths.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Owns one descriptor and closes it on destruction; copying is deleted so it is closed exactly
// once.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string str(std::string_view text) { return std::string(text); }

// Seconds plus nanoseconds as a fraction: tv_sec 10 with tv_nsec 500000000 gives 10.5.
Date dateOf(const statx_timestamp& time) { return Date(static_cast<double>(time.tv_sec) + time.tv_nsec / 1e9); }

// Copies the extended attributes from one open item to another. Attributes of the user
// namespace must arrive; the others (security labels, ACLs) are kept where allowed.
bool copyAttributes(int from, int to, const std::string& destination, Ref<Error>* error) {
    // A size of zero or less is taken as nothing to copy.
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return true;
    std::vector<char> names(static_cast<std::size_t>(size));
    // The second call can return fewer bytes than the first reported, so the loop below is bounded
    // by this result.
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) return reportPOSIXError(error, errno, "Couldn't list the extended attributes for", destination);
    for (std::size_t start = 0; start < static_cast<std::size_t>(size);) {
        // Each name ends at its NUL; start moves past name and terminator to the next one.
        const std::string name(names.data() + start);
        start += name.size() + 1;
        if (name.empty()) continue;
        const ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
        // An attribute that vanished, or grew between the size query and the read, is skipped
        // rather than failing the copy.
        if (length < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        const ssize_t read = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (read < 0) continue;
        // Only a failure in the user namespace aborts; security labels and ACLs the destination
        // refuses are left behind.
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0 &&
            name.rfind("user.", 0) == 0) {
            return reportPOSIXError(error, errno, "Couldn't copy the extended attribute " + name + " to", destination);
        }
    }
    return true;
}

bool copyBytes(int from, int to, const std::string& destination, Ref<Error>* error) {
    for (;;) {
        // Null offsets make copy_file_range use and advance both file offsets, up to 1 GiB per
        // call, until it returns 0 at the end of the source.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (copied == 0) return true;
        if (copied > 0) continue;
        if (errno == EINTR) continue;
        // These errors mean the kernel or file system can't do this copy; the loop breaks to the
        // plain read/write copy, which resumes at the offsets already advanced.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return reportPOSIXError(error, errno, "Couldn't copy the data to", destination);
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return reportPOSIXError(error, errno, "Couldn't copy the data to", destination);
        if (count == 0) return true;
        // An inner loop because write may accept fewer bytes than asked; the pointer moves past
        // what was written.
        for (char* p = buffer; count > 0;) {
            const ssize_t written = ::write(to, p, static_cast<std::size_t>(count));
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return reportPOSIXError(error, errno, "Couldn't copy the data to", destination);
            p += written;
            count -= written;
        }
    }
}

// Declared ahead because copyDirectory and copyTree call each other.
bool copyTree(const std::string& source, const std::string& destination, Ref<Error>* error);

bool copyFile(const std::string& source, const std::string& destination, const struct stat& info, Ref<Error>* error) {
    // O_NOFOLLOW makes the open fail if the source was replaced by a link since copyTree's lstat.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid()) return reportPOSIXError(error, errno, "Couldn't open", source);
    // O_EXCL never writes into an existing item, and 0600 keeps the file private until the
    // source's permissions are applied below.
    Descriptor to(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return reportPOSIXError(error, errno, "Couldn't create", destination);
    if (!copyBytes(from.get(), to.get(), destination, error) || !copyAttributes(from.get(), to.get(), destination, error))
        return false;
    // Times are set after all writes, which would otherwise change the modification time again;
    // the mask keeps setuid, setgid and sticky bits with the permissions.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(to.get(), info.st_mode & 07777) != 0 || ::futimens(to.get(), times) != 0)
        return reportPOSIXError(error, errno, "Couldn't set the attributes of", destination);
    return true;
}

bool copySymbolicLink(const std::string& source, const std::string& destination, const struct stat& info,
                      Ref<Error>* error) {
    // st_size is the target length; a reported 0 falls back to PATH_MAX, and the extra byte
    // detects truncation, since readlink fills at most the buffer without adding a NUL.
    std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(source.c_str(), target.data(), target.size());
    // A length filling the whole buffer may be cut short, e.g. st_size 5 gives a buffer of 6 and a
    // result of 6 means the target grew, so it is refused as ENAMETOOLONG.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size())
        return reportPOSIXError(error, length < 0 ? errno : ENAMETOOLONG, "Couldn't read the link", source);
    if (::symlink(std::string(target.data(), static_cast<std::size_t>(length)).c_str(), destination.c_str()) != 0)
        return reportPOSIXError(error, errno, "Couldn't create", destination);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

bool copyDirectory(const std::string& source, const std::string& destination, const struct stat& info,
                   Ref<Error>* error) {
    // 0700 lets the owner add the children even when the source folder is read-only; its real
    // permissions come last.
    if (::mkdir(destination.c_str(), 0700) != 0) return reportPOSIXError(error, errno, "Couldn't create", destination);
    auto names = FileManager::contentsOfDirectory(source, error);
    // A failure leaves the partly built folder behind; copyItem and moveAcrossFileSystems remove
    // it.
    if (!names) return false;
    for (const std::string& name : *names) {
        if (!copyTree(source + "/" + name, destination + "/" + name, error)) return false;
    }
    Descriptor from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Descriptor to(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid() || !to.valid()) return reportPOSIXError(error, errno, "Couldn't open", destination);
    if (!copyAttributes(from.get(), to.get(), destination, error)) return false;
    // Permissions last, so that read-only folders could be filled.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    if (::fchmod(to.get(), info.st_mode & 07777) != 0 || ::futimens(to.get(), times) != 0)
        return reportPOSIXError(error, errno, "Couldn't set the attributes of", destination);
    return true;
}

bool copyTree(const std::string& source, const std::string& destination, Ref<Error>* error) {
    struct stat info {};
    // lstat, so a symbolic link is copied as a link, not as what it points to.
    if (::lstat(source.c_str(), &info) != 0) return reportPOSIXError(error, errno, "Couldn't read", source);
    if (S_ISREG(info.st_mode)) return copyFile(source, destination, info, error);
    if (S_ISDIR(info.st_mode)) return copyDirectory(source, destination, info, error);
    if (S_ISLNK(info.st_mode)) return copySymbolicLink(source, destination, info, error);
    if (S_ISFIFO(info.st_mode)) {
        // A FIFO is recreated empty with the source's permissions; no data or times are carried
        // over.
        if (::mkfifo(destination.c_str(), info.st_mode & 07777) != 0)
            return reportPOSIXError(error, errno, "Couldn't create", destination);
        return true;
    }
    // Sockets and device nodes are refused with ENOTSUP.
    return reportPOSIXError(error, ENOTSUP, "Can't copy the special file", source);
}

// Whether `inner` is `outer` or lies below it (both resolved through the file system).
bool isSameOrBelow(const std::string& inner, const std::string& outer) {
    std::error_code failure;
    // weakly_canonical resolves the existing part of the path through links and keeps the rest as
    // written, so a destination that does not exist yet can still be compared.
    const auto outerPath = std::filesystem::weakly_canonical(outer, failure);
    if (failure) return false;
    const auto innerPath = std::filesystem::weakly_canonical(inner, failure);
    if (failure) return false;
    auto o = outerPath.begin(), i = innerPath.begin();
    // Compares element by element and stops at an empty element, which a trailing slash produces:
    // outer /a/b with inner /a/b/c is below, with /a/bc it is not, because bc differs from b.
    for (; o != outerPath.end() && !o->empty(); ++o, ++i) {
        if (i == innerPath.end() || *i != *o) return false;
    }
    return true;
}

bool renameNoReplace(const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing destination.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other failures, EXDEV included, return false with errno intact so moveItem can choose the
    // cross-file-system path.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: check, then rename (a narrow race remains).
    if (FileManager::itemExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool moveAcrossFileSystems(const std::string& source, const std::string& destination, Ref<Error>* error) {
    // The staging name is hidden and beside the destination, e.g. /d/x becomes /d/.x.moving-UUID,
    // so a half-finished copy never appears at the destination and the final rename stays on one
    // file system.
    const std::string staging = FileManager::deletingLastPathComponent(destination) + "/." +
                                FileManager::lastPathComponent(destination) + ".moving-" + UUID::random().string();
    Ref<Error> copyError;
    if (!copyTree(source, staging, &copyError)) {
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return reportError(error, copyError);
    }
    // The destination may have appeared during the copy; renameNoReplace then refuses and the
    // staged copy is removed.
    if (!renameNoReplace(staging, destination)) {
        const int code = errno;
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        return reportPOSIXError(error, code, "Couldn't move an item to", destination);
    }
    Ref<Error> removeError;
    // The original is removed only after the copy is in place; if that fails the copy stays at the
    // destination and the error says so.
    if (!FileManager::removeItem(source, &removeError)) {
        return reportPOSIXError(error, static_cast<int>(removeError->code()),
                                "The item was copied, but its original couldn't be removed from", source);
    }
    return true;
}

bool readFlags(const std::string& path, int& flags) {
    // O_NOFOLLOW reads the flags of the item itself, not of a link's target.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0;
}

bool nameIsHidden(std::string_view path) {
    // A name starting with a dot counts as hidden, e.g. /a/.cache.
    return FileManager::lastPathComponent(path).starts_with(".");
}

}  // namespace

bool FileManager::fileExists(std::string_view path, bool* isDirectory) {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing; isDirectory is written only on
    // success.
    if (::stat(str(path).c_str(), &info) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

bool FileManager::itemExists(std::string_view path) {
    struct stat info {};
    // lstat, so a dangling symbolic link still counts as an item.
    return ::lstat(str(path).c_str(), &info) == 0;
}

bool FileManager::createDirectory(std::string_view path, bool intermediates, Ref<Error>* error, unsigned mode) {
    const std::string target = str(path);
    if (target.empty()) return reportPOSIXError(error, ENOENT, "Couldn't create the folder", path);
    if (!intermediates) {
        if (::mkdir(target.c_str(), mode) != 0) return reportPOSIXError(error, errno, "Couldn't create the folder", path);
        return true;
    }
    // The search starts at 1 so an absolute path's leading slash never forms a prefix: /a/b
    // creates /a and then /a/b, and a/b creates a and then a/b.
    for (std::size_t end = target.find('/', 1);; end = target.find('/', end + 1)) {
        const std::string prefix = target.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), mode) != 0) {
            const int code = errno;
            bool isDirectory = false;
            // An existing folder is fine; an existing non-folder in the way is reported as
            // ENOTDIR, any other mkdir error as itself.
            if (code != EEXIST || !fileExists(prefix, &isDirectory) || !isDirectory)
                return reportPOSIXError(error, code == EEXIST ? ENOTDIR : code, "Couldn't create the folder", prefix);
        }
        // The last round creates the whole path, with end at npos.
        if (end == std::string::npos) return true;
    }
}

bool FileManager::copyItem(std::string_view source, std::string_view destination, Ref<Error>* error) {
    const std::string from = str(source), to = str(destination);
    // The checks run in this order: a missing source is ENOENT, an existing destination EEXIST,
    // and a destination at or below the source EINVAL, which would otherwise copy a folder into
    // itself endlessly.
    if (!itemExists(from)) return reportPOSIXError(error, ENOENT, "Couldn't copy", source);
    if (itemExists(to)) return reportPOSIXError(error, EEXIST, "Couldn't copy onto", destination);
    if (isSameOrBelow(to, from)) return reportPOSIXError(error, EINVAL, "Can't copy a folder into itself:", destination);
    if (!copyTree(from, to, error)) {
        std::error_code ignored;
        // The destination did not exist before, so removing it discards only the partial copy.
        std::filesystem::remove_all(to, ignored);
        return false;
    }
    return true;
}

bool FileManager::moveItem(std::string_view source, std::string_view destination, Ref<Error>* error) {
    const std::string from = str(source), to = str(destination);
    if (!itemExists(from)) return reportPOSIXError(error, ENOENT, "Couldn't move", source);
    if (renameNoReplace(from, to)) return true;
    // EXDEV means the two paths are on different file systems, where rename cannot work and the
    // item must be copied and deleted.
    if (errno != EXDEV) return reportPOSIXError(error, errno, "Couldn't move an item to", destination);
    return moveAcrossFileSystems(from, to, error);
}

bool FileManager::removeItem(std::string_view path, Ref<Error>* error) {
    const std::string target = str(path);
    // Checked first because remove_all on a missing path succeeds, so a missing item would
    // otherwise go unreported.
    if (!itemExists(target)) return reportPOSIXError(error, ENOENT, "Couldn't remove", path);
    std::error_code failure;
    std::filesystem::remove_all(target, failure);
    if (failure) return reportPOSIXError(error, failure.value(), "Couldn't remove", path);
    return true;
}

std::optional<FileAttributes> FileManager::attributesOfItem(std::string_view path, Ref<Error>* error) {
    const std::string target = str(path);
    struct statx info {};
    // AT_SYMLINK_NOFOLLOW describes a link itself; birth time is requested but not every file
    // system provides it.
    if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't read the attributes of", path);
        return std::nullopt;
    }
    FileAttributes attributes;
    // Other kinds, such as FIFOs or sockets, keep the type FileAttributes starts with.
    if (S_ISREG(info.stx_mode)) attributes.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(info.stx_mode)) attributes.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(info.stx_mode)) attributes.type = FileAttributes::Type::SymbolicLink;
    attributes.permissions = info.stx_mode & 07777;
    attributes.size = info.stx_size;
    attributes.modificationDate = dateOf(info.stx_mtime);
    attributes.accessDate = dateOf(info.stx_atime);
    // Without a birth time the status-change time stands in for the creation date.
    attributes.creationDate = dateOf((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime);
    attributes.owner = info.stx_uid;
    attributes.group = info.stx_gid;
    attributes.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    attributes.inode = info.stx_ino;
    attributes.linkCount = info.stx_nlink;
    int flags = 0;
    const bool flagged = attributes.type == FileAttributes::Type::Regular || attributes.type == FileAttributes::Type::Directory;
    // Only regular files and folders are opened for flags; any failure to read them counts as not
    // immutable.
    attributes.immutable = flagged && readFlags(target, flags) && (flags & FS_IMMUTABLE_FL);
    attributes.hidden = isHidden(target);
    return attributes;
}

bool FileManager::setPermissions(std::string_view path, unsigned permissions, Ref<Error>* error) {
    if (::chmod(str(path).c_str(), permissions & 07777) != 0)
        return reportPOSIXError(error, errno, "Couldn't change the permissions of", path);
    return true;
}

bool FileManager::setImmutable(std::string_view path, bool immutable, Ref<Error>* error) {
    Descriptor fd(::open(str(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    int flags = 0;
    if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return reportPOSIXError(error, errno, "Couldn't read the flags of", path);
    // Read-modify-write keeps every other inode flag; the second ioctl is skipped when nothing
    // changes.
    const int wanted = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    if (wanted != flags && ::ioctl(fd.get(), FS_IOC_SETFLAGS, &wanted) != 0)
        return reportPOSIXError(error, errno, "Couldn't change the immutable flag of", path);
    return true;
}

bool FileManager::isHidden(std::string_view path) {
    if (nameIsHidden(path)) return true;
    // With size 0 lgetxattr returns the value length when the attribute exists on the item itself,
    // and -1 when it does not.
    return ::lgetxattr(str(path).c_str(), std::string(kHiddenAttribute).c_str(), nullptr, 0) >= 0;
}

bool FileManager::setHidden(std::string_view path, bool hidden, Ref<Error>* error) {
    // Stored on the item itself, not a link's target; removal succeeds when the attribute is
    // already absent.
    if (hidden) return setExtendedAttribute(path, kHiddenAttribute, Data::fromString("1"), XattrOptions::NoFollow, error);
    return removeExtendedAttribute(path, kHiddenAttribute, XattrOptions::NoFollow, error);
}

bool FileManager::isPackage(std::string_view path) {
    static constexpr std::string_view kPackageExtensions[] = {
        "app", "bundle", "framework", "plugin", "appex", "xpc", "kext", "prefpane", "qlgenerator", "mdimporter",
    };
    const std::string name = lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension, so .app is no package.
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    // Compared in lower case, so Foo.APP matches app.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(std::begin(kPackageExtensions), std::end(kPackageExtensions), extension) == std::end(kPackageExtensions))
        return false;
    bool isDirectory = false;
    // A matching name alone is not enough; the path must be a folder, links followed.
    return fileExists(path, &isDirectory) && isDirectory;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(std::string_view path, Ref<Error>* error) {
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(str(path).c_str()), &::closedir);
    if (!directory) {
        reportPOSIXError(error, errno, "Couldn't list the folder", path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, and only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) {
        reportPOSIXError(error, errno, "Couldn't list the folder", path);
        return std::nullopt;
    }
    // Sorted bytewise so listings, and the order copies run in, do not depend on the directory's
    // on-disk order.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> FileManager::createTemporaryDirectory(std::string_view prefix, Ref<Error>* error) {
    std::string pattern = temporaryDirectory() + "/" + std::string(prefix) + ".XXXXXX";
    // mkdtemp replaces the six X characters in the buffer and creates the folder, so pattern holds
    // the final path.
    if (!::mkdtemp(pattern.data())) {
        reportPOSIXError(error, errno, "Couldn't create a temporary folder in", temporaryDirectory());
        return std::nullopt;
    }
    return pattern;
}

std::string FileManager::lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

std::string FileManager::deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // a/b/ gives a, /a gives /, and a name without a slash gives ".".
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace pf
