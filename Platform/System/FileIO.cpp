/*
 * Reads whole regular files up to a size cap, replaces files through a temporary file that is
 * synced and renamed into place, writes buffers to descriptors in full, and opens paths without
 * leaving a given folder. A small owning wrapper closes each descriptor on every early return, and
 * release() hands it over when the result of close itself must be checked. parentOf and nameOf
 * split a path at its last slash so the temporary file sits next to its target.
 */
#include "Platform/System/FileIO.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

struct FileDescriptor {
    // -1 means nothing is owned; the destructor closes only non-negative descriptors.
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    // After this the destructor will not close the descriptor; the caller must.
    int release() {
        int descriptor = fd;
        fd = -1;
        return descriptor;
    }
};

// a.txt gives ".", /a gives "/", and x/y/z gives x/y.
std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// x/y/z gives z; a path without a slash is its own name.
std::string nameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<Data> readFileContents(std::string_view path, Ref<Error>* error, std::size_t maximumSize) {
    const std::string file(path);
    // O_NONBLOCK: opening a FIFO put where a file belongs must not wait for a writer.
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // fstat on the opened descriptor checks the very file that was opened, not whatever the path
    // names by the time of a later check.
    if (descriptor.fd < 0 || ::fstat(descriptor.fd, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't open", path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        // A folder reports EISDIR; any other non-regular file, such as a FIFO or device, reports
        // EINVAL.
        reportPOSIXError(error, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "Couldn't read", path);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor.fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            reportPOSIXError(error, errno, "Couldn't read", path);
            return std::nullopt;
        }
        if (count == 0) break;
        // Checked before appending, so memory never holds more than maximumSize: with a limit of
        // 100, reads of 64 and then 40 bytes fail at 104 with EFBIG, while a file of exactly 100
        // bytes is accepted.
        if (bytes.size() + static_cast<std::size_t>(count) > maximumSize) {
            reportPOSIXError(error, EFBIG, "Couldn't read", path);
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return Data(std::move(bytes));
}

bool writeFileAtomically(std::string_view path, const Data& data, Ref<Error>* error, unsigned mode) {
    const std::string folder = parentOf(path);
    // The same folder keeps the rename within one file system; the leading dot hides the file and
    // the random UUID makes the name unique, e.g. /d/f.json is staged as /d/.f.json.UUID.tmp.
    const std::string temporary = folder + "/." + nameOf(path) + "." + UUID::random().string() + ".tmp";
    // O_EXCL refuses a name that already exists, so no other file is written over.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.fd < 0) return reportPOSIXError(error, errno, "Couldn't create a file in", folder);
    if (!writeAll(file.fd, data.bytes(), data.size()) || ::fsync(file.fd) != 0) {
        // errno is saved first because unlink may change it.
        const int code = errno;
        ::unlink(temporary.c_str());
        return reportPOSIXError(error, code, "Couldn't write", path);
    }
    // release() passes the descriptor to close so a failed close is reported and the destructor
    // does not close it again; rename then replaces path in one step.
    if (::close(file.release()) != 0 || ::rename(temporary.c_str(), std::string(path).c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return reportPOSIXError(error, code, "Couldn't write", path);
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder makes the rename itself survive a crash; failing to open or flush it
    // does not fail the call.
    if (directory.fd >= 0) ::fsync(directory.fd);
    return true;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    // A short write advances the pointer and the loop writes the rest; a size of 0 returns true
    // without any call.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

int openBeneath(int folder, std::string_view relative, int flags, unsigned mode) {
    const std::string path(relative);
    open_how how{};
    // O_NOFOLLOW makes a link as the last component fail too, not only links on the way.
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    // Any result other than ENOSYS, success or error, is final; only a kernel without openat2
    // reaches the walk below.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    // Kernels before 5.6: walk the components one by one, none of them a link or a way up.
    std::vector<std::string> parts;
    // a/b splits into a and b; /a yields an empty first part and a/ an empty last part, so
    // absolute paths and trailing slashes are refused with EXDEV below.
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") {
            errno = EXDEV;
            return -1;
        }
    }
    // Works on a duplicate so the loop can close every intermediate descriptor the same way
    // without closing the caller's folder.
    int current = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    for (std::size_t i = 0; current >= 0 && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Components before the last open as folders only, so a file in the middle fails, and
        // O_NOFOLLOW makes a link fail instead of being followed.
        const int next = ::openat(current, parts[i].c_str(), (last ? flags : O_RDONLY | O_DIRECTORY) | O_CLOEXEC | O_NOFOLLOW,
                                  last ? mode : 0);
        // The openat errno is kept across close, so a failure leaves -1, ends the loop and returns
        // with the openat error.
        const int saved = errno;
        ::close(current);
        errno = saved;
        current = next;
    }
    return current;
}

}  // namespace pf
