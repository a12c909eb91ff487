/*
 * Finds, makes and checks the per-user private folders that hold service and notification sockets.
 * runtimeDirectory chooses a path from the environment, and only when no session folder is named
 * does it fall back to an unguessable folder made by mkdtemp, whose path is kept in a record file
 * so that every process of the user reaches the same one. ensurePrivateDirectory is the final gate
 * that every public function passes its result through: it makes the folder and refuses it unless
 * it is a real folder, owned by this user and closed to everyone else. socketDirectory swaps a
 * runtime folder that is too long for a socket address for a short recorded folder, and
 * serviceSocketPath checks the service name before building "<folder>/<name>.socket". No state is
 * kept in memory, so each call reads the environment and the disk afresh.
 */
#include "Platform/IPC/RuntimeDirectory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Platform/Foundation/Data.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

// Only absolute paths count. An unset, empty or relative value comes back empty, and callers then
// fall back as if the variable were unset.
std::string environmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Works like "mkdir -p". It tries the path itself and, on ENOENT, makes the parent by recursion
// and then tries again. EEXIST counts as success whatever kind of item is there;
// ensurePrivateDirectory's lstat check catches items that are not folders. For example, with
// neither "/a" nor "/a/b" present: mkdir "/a/b" fails with ENOENT, makeFolder("/a") succeeds, and
// the retry of "/a/b" succeeds.
bool makeFolder(const std::string& path, Ref<Error>* error) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return reportPOSIXError(error, errno, "Making the runtime folder", path);
    const auto slash = path.find_last_of('/');
    // With no slash the path is relative. With the slash at index 0 the parent is "/". In either
    // case making a parent cannot help, so the ENOENT is reported.
    if (slash == std::string::npos || slash == 0) return reportPOSIXError(error, ENOENT, "Making the runtime folder", path);
    if (!makeFolder(path.substr(0, slash), error)) return false;
    // EEXIST is accepted again here in case another process made the same folder between the two
    // attempts.
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return reportPOSIXError(error, errno, "Making the runtime folder", path);
}

// Whether `path` is a folder of this user that nobody else can enter (not following a link).
bool isPrivateFolder(const std::string& path) {
    // lstat is used so that a symbolic link to a private folder fails the S_ISDIR test instead of
    // being followed.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The folder path a record file names, when the record is a regular file of this user that
// nobody else can write and the folder it names is private (see above).
std::optional<std::string> recordedFolder(const std::string& record) {
    // O_NOFOLLOW refuses a record that is a symbolic link. O_NONBLOCK keeps the open from hanging
    // on a FIFO, which the S_ISREG check then rejects.
    FileDescriptor file(::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        status.st_size > PATH_MAX) {
        return std::nullopt;
    }
    std::string path(PATH_MAX, '\0');
    const ssize_t size = ::read(file.get(), path.data(), path.size());
    // An empty record file or a failed read gives no folder, and the caller then makes a new one.
    if (size <= 0)
        return std::nullopt;
    path.resize(static_cast<std::size_t>(size));
    // No newline is stripped, so the file must hold exactly the bytes recordedPrivateFolder wrote.
    // An embedded NUL is refused because c_str() would cut the path short when it reaches the
    // system calls.
    if (path.front() != '/' || path.find('\0') != std::string::npos || !isPrivateFolder(path))
        return std::nullopt;
    return path;
}

// A private folder made with an unpredictable name from `pattern` (mkdtemp's "…XXXXXX"),
// whose path is kept in `record`, so that every process of the user finds the same folder
// again — without a predictable name in a shared folder that someone else could make first.
// A record that is missing, untrustworthy or names a folder that is gone or not private any
// more is replaced by a new folder. Makers serialise on a lock beside the record.
std::optional<std::string> recordedPrivateFolder(const std::string& record,
                                                 const std::string& pattern, Ref<Error>* error) {
    // The common case, a valid record, is served without taking the lock.
    if (auto found = recordedFolder(record))
        return found;
    const std::string lockPath = record + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) {
        reportPOSIXError(error, errno, "Opening the lock of", record);
        return std::nullopt;
    }
    // The exclusive flock is retried after signal interruptions. It is released when the lock
    // descriptor closes as the function returns, so everything below runs while holding it.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            reportPOSIXError(error, errno, "Locking", lockPath);
            return std::nullopt;
        }
    }
    // The record is checked a second time under the lock so that two processes racing here end up
    // with a single folder.
    if (auto found = recordedFolder(record))
        return found;  // another process made it meanwhile
    // mkdtemp rewrites the trailing "XXXXXX" in place and makes the folder with mode 0700. For
    // example, "/tmp/qx-XXXXXX" becomes something like "/tmp/qx-Ab12Cd".
    std::string folder = pattern;
    if (::mkdtemp(folder.data()) == nullptr) {
        reportPOSIXError(error, errno, "Making a private folder like", pattern);
        return std::nullopt;
    }
    // The atomic write means readers never see a half-written path. If writing fails, the new
    // folder is removed so that no unrecorded folder is left behind.
    if (!writeFileAtomically(record, Data(folder.data(), folder.size()), error, 0600)) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

// Where processes without a session runtime folder record theirs: the user's state folder.
std::optional<std::string> runtimeFolderRecord(Ref<Error>* error) {
    // XDG_STATE_HOME is preferred, then "$HOME/.local/state". With neither set there is nowhere
    // private to keep the record, so the call fails with InsecureRuntimeFolder.
    std::string state = environmentPath("XDG_STATE_HOME");
    if (state.empty()) {
        const std::string home = environmentPath("HOME");
        if (home.empty()) {
            reportError(
                error,
                ipcError(
                    IPCErrorCode::InsecureRuntimeFolder,
                    "Without XDG_RUNTIME_DIR, XDG_STATE_HOME or HOME there is no runtime folder."));
            return std::nullopt;
        }
        state = home + "/.local/state";
    }
    const std::string folder = state + "/quorix-runtime";
    // The record's folder is itself made private, so only this user can replace the record file
    // "folder" inside it.
    if (!ensurePrivateDirectory(folder, error))
        return std::nullopt;
    return folder + "/folder";
}

}  // namespace

// Empty and relative paths are refused before anything is made. The problem checks run in order
// (not a folder, then wrong owner, then open permissions), so only the first problem found is
// named in the error.
bool ensurePrivateDirectory(const std::string& path, Ref<Error>* error) {
    if (path.empty() || path[0] != '/') {
        return reportError(error, ipcError(IPCErrorCode::InsecureRuntimeFolder,
                                           "The runtime folder \u201c" + path + "\u201d is not an absolute path."));
    }
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (!makeFolder(trimmed, error)) return false;
    struct stat status {};
    if (::lstat(trimmed.c_str(), &status) != 0) return reportPOSIXError(error, errno, "Checking the runtime folder", trimmed);
    const char* problem = nullptr;
    if (!S_ISDIR(status.st_mode)) problem = "is not a folder";
    else if (status.st_uid != ::geteuid()) problem = "belongs to another user";
    else if ((status.st_mode & 077) != 0) problem = "is open to other users";
    if (problem != nullptr) {
        return reportError(error, ipcError(IPCErrorCode::InsecureRuntimeFolder,
                                           "The runtime folder \u201c" + trimmed + "\u201d " + problem + "."));
    }
    return true;
}

// Precedence is the program's own variable used as given, then XDG_RUNTIME_DIR with a subfolder,
// then the recorded mkdtemp folder under TMPDIR or /tmp. Every result goes through
// ensurePrivateDirectory, even a folder that came from the record.
std::optional<std::string> runtimeDirectory(Ref<Error>* error) {
    std::string path = environmentPath("QUORIX_RUNTIME_DIR");
    if (path.empty()) {
        const std::string xdg = environmentPath("XDG_RUNTIME_DIR");
        if (xdg.empty()) {
            const auto record = runtimeFolderRecord(error);
            if (!record)
                return std::nullopt;
            std::string temporary = environmentPath("TMPDIR");
            if (temporary.empty())
                temporary = "/tmp";
            // TMPDIR is trimmed so the pattern gets exactly one slash, for example "/var/tmp/"
            // becomes "/var/tmp/…-XXXXXX".
            while (temporary.size() > 1 && temporary.back() == '/')
                temporary.pop_back();
            auto folder = recordedPrivateFolder(*record, temporary + "/quorix-XXXXXX", error);
            if (!folder)
                return std::nullopt;
            path = *folder;
        } else {
            path = xdg + "/quorix";
        }
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!ensurePrivateDirectory(path, error)) return std::nullopt;
    return path;
}

std::optional<std::string> runtimeSubdirectory(std::string_view name, Ref<Error>* error) {
    auto base = runtimeDirectory(error);
    if (!base) return std::nullopt;
    std::string path = *base + "/" + std::string(name);
    if (!ensurePrivateDirectory(path, error)) return std::nullopt;
    return path;
}

// Runtime paths of up to 40 bytes are returned unchanged. Longer ones are replaced by a short
// folder under a fixed "/tmp" (TMPDIR could itself be long), and its record is kept inside the
// private runtime folder.
std::optional<std::string> socketDirectory(Ref<Error>* error) {
    auto runtime = runtimeDirectory(error);
    if (!runtime || runtime->size() <= kLongestSocketRuntimeFolder) return runtime;
    // The runtime folder is private, so the record of the short folder is safe inside it.
    auto shortFolder = recordedPrivateFolder(*runtime + "/socket-folder", "/tmp/qx-XXXXXX", error);
    // The returned folder is checked again here whether it came from the record or was just made.
    if (!shortFolder || !ensurePrivateDirectory(*shortFolder, error))
        return std::nullopt;
    return shortFolder;
}

std::optional<std::string> socketSubdirectory(std::string_view name, Ref<Error>* error) {
    auto base = socketDirectory(error);
    if (!base) return std::nullopt;
    std::string path = *base + "/" + std::string(name);
    if (!ensurePrivateDirectory(path, error)) return std::nullopt;
    return path;
}

std::optional<std::string> serviceSocketPath(std::string_view serviceName, Ref<Error>* error) {
    // A signed char at or above 0x80 is negative, and an unsigned one is at least 0x80, so
    // non-ASCII bytes fail either way. So do spaces, control characters, DEL and '/'.
    const bool printable = std::all_of(serviceName.begin(), serviceName.end(),
                                       [](char c) { return c > 0x20 && c < 0x7f && c != '/'; });
    // With '/' excluded and no leading '.', neither "." nor ".." nor any other name can step
    // outside the socket folder.
    if (serviceName.empty() || serviceName.size() > 200 || serviceName.front() == '.' || !printable) {
        reportError(error, ipcError(IPCErrorCode::InvalidName,
                                    "\u201c" + std::string(serviceName) + "\u201d cannot name a service."));
        return std::nullopt;
    }
    auto folder = socketDirectory(error);
    if (!folder) return std::nullopt;
    std::string path = *folder + "/" + std::string(serviceName) + ".socket";
    // The path must be shorter than sun_path so the terminating NUL still fits. For example, a
    // 40-byte folder plus "/" plus a 60-byte name plus ".socket" makes 108 bytes, which is
    // refused.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        reportError(error, ipcError(IPCErrorCode::InvalidName, "The socket path \u201c" + path + "\u201d is too long."));
        return std::nullopt;
    }
    return path;
}

}  // namespace pf
