#include "Platform/System/FileIO.h"

#include <fcntl.h>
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
    int fd = -1;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        int descriptor = fd;
        fd = -1;
        return descriptor;
    }
};

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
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

std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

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
    if (descriptor.fd < 0 || ::fstat(descriptor.fd, &info) != 0) {
        reportPOSIXError(error, errno, "Couldn't open", path);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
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
    const std::string temporary = folder + "/." + nameOf(path) + "." + UUID::random().string() + ".tmp";
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.fd < 0) return reportPOSIXError(error, errno, "Couldn't create a file in", folder);
    if (!writeAll(file.fd, data.bytes(), data.size()) || ::fsync(file.fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return reportPOSIXError(error, code, "Couldn't write", path);
    }
    if (::close(file.release()) != 0 || ::rename(temporary.c_str(), std::string(path).c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return reportPOSIXError(error, code, "Couldn't write", path);
    }
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd >= 0) ::fsync(directory.fd);
    return true;
}

}  // namespace pf
