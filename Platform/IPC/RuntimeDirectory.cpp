#include "Platform/IPC/RuntimeDirectory.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/IPC/IPCError.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

std::string environmentPath(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

bool makeFolder(const std::string& path, Ref<Error>* error) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return reportPOSIXError(error, errno, "Making the runtime folder", path);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return reportPOSIXError(error, ENOENT, "Making the runtime folder", path);
    if (!makeFolder(path.substr(0, slash), error)) return false;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
    return reportPOSIXError(error, errno, "Making the runtime folder", path);
}

}  // namespace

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

std::optional<std::string> runtimeDirectory(Ref<Error>* error) {
    std::string path = environmentPath("QUORIX_RUNTIME_DIR");
    if (path.empty()) {
        const std::string xdg = environmentPath("XDG_RUNTIME_DIR");
        path = xdg.empty() ? "/tmp/quorix-" + std::to_string(::geteuid()) : xdg + "/quorix";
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

std::optional<std::string> socketDirectory(Ref<Error>* error) {
    auto runtime = runtimeDirectory(error);
    if (!runtime || runtime->size() <= kLongestSocketRuntimeFolder) return runtime;
    // FNV-1a: the same short name for the same runtime folder in every process and build.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : *runtime) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::string shortFolder = "/tmp/qx-" + std::to_string(::geteuid()) + "-" + hex;
    if (!ensurePrivateDirectory(shortFolder, error)) return std::nullopt;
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
    const bool printable = std::all_of(serviceName.begin(), serviceName.end(),
                                       [](char c) { return c > 0x20 && c < 0x7f && c != '/'; });
    if (serviceName.empty() || serviceName.size() > 200 || serviceName.front() == '.' || !printable) {
        reportError(error, ipcError(IPCErrorCode::InvalidName,
                                    "\u201c" + std::string(serviceName) + "\u201d cannot name a service."));
        return std::nullopt;
    }
    auto folder = socketDirectory(error);
    if (!folder) return std::nullopt;
    std::string path = *folder + "/" + std::string(serviceName) + ".socket";
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        reportError(error, ipcError(IPCErrorCode::InvalidName, "The socket path \u201c" + path + "\u201d is too long."));
        return std::nullopt;
    }
    return path;
}

}  // namespace pf
