/*
 * Hands out listening sockets inherited through socket activation. The single entry point checks
 * that the environment names this process, scans the counted descriptors for a listening Unix
 * socket bound to the wanted path, and records each descriptor handed out in a mutex-guarded set,
 * so repeated or concurrent calls never return the same one twice.
 */
#include "Platform/IPC/ActivatedSockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace pf {
namespace {

constexpr int kFirstActivatedDescriptor = 3;

std::mutex takenMutex;
std::set<int> taken;  // guarded by takenMutex

// Returns -1 when the variable is missing, empty or not wholly a decimal number, so "12x" gives
// -1.
long numberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return -1;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' ? value : -1;
}

// sun_path need not end in a NUL when full, so strnlen bounds the read; SO_ACCEPTCONN checks that
// the socket is listening rather than merely bound.
bool isListeningAt(int fd, std::string_view socketPath) {
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX) return false;
    const std::size_t pathLength = ::strnlen(address.sun_path, sizeof address.sun_path);
    if (std::string_view(address.sun_path, pathLength) != socketPath) return false;
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

}  // namespace

FileDescriptor takeActivatedSocket(std::string_view socketPath) {
    if (numberFromEnvironment("LISTEN_PID") != static_cast<long>(::getpid())) return {};
    const long count = numberFromEnvironment("LISTEN_FDS");
    std::lock_guard lock(takenMutex);
    // A missing or non-positive count skips the loop; with LISTEN_FDS=2 the descriptors tried are
    // 3 and 4.
    for (int fd = kFirstActivatedDescriptor; count > 0 && fd < kFirstActivatedDescriptor + count; ++fd) {
        if (taken.contains(fd) || !isListeningAt(fd, socketPath)) continue;
        // The descriptor is marked close-on-exec so child processes do not inherit it, and set
        // non-blocking.
        taken.insert(fd);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return FileDescriptor(fd);
    }
    return {};
}

}  // namespace pf
