/*
 * Sends each log record as one syslog-format datagram over a connected, non-blocking Unix socket.
 * make resolves the socket path and connects, and returns null when either step fails. write
 * builds the priority, timestamp, tag and pid prefix, then sends without waiting.
 */
#include "DesktopClient/AFXSystemLogSink.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kFacilityUser = 1;

// These are the standard syslog severities, with every other level, Off included, mapped to 7
// (debug).
int severityOf(pf::LogLevel level) {
    switch (level) {
        case pf::LogLevel::Error: return 3;
        case pf::LogLevel::Warning: return 4;
        case pf::LogLevel::Info: return 6;
        case pf::LogLevel::Debug:
        case pf::LogLevel::Verbose:
        case pf::LogLevel::Off: break;
    }
    return 7;
}

}  // namespace

std::string AFXSystemLogSink::socketPath() {
    const char* path = std::getenv(kSocketVariable);
    // An empty variable counts as unset.
    return path && *path ? path : "/dev/log";
}

std::shared_ptr<AFXSystemLogSink> AFXSystemLogSink::make(std::string tag) {
    const std::string path = socketPath();
    sockaddr_un address{};
    // sun_path needs room for the terminating null, so a path that long is refused.
    if (path.size() >= sizeof address.sun_path) return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    pf::FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // With no listener on the path, connect fails and no sink is made.
    if (!socket || ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
    return std::shared_ptr<AFXSystemLogSink>(new AFXSystemLogSink(std::move(tag), std::move(socket)));
}

void AFXSystemLogSink::write(const pf::LogRecord& record) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(record.time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    // %e pads the day with a space, as in "Jan  5 09:03:07".
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    // The priority is facility × 8 + severity. For a warning that is 1 × 8 + 4 = 12, giving
    // "<12>".
    const std::string datagram = "<" + std::to_string(kFacilityUser * 8 + severityOf(record.level)) + ">" + stamp + " " +
                                 tag_ + "[" + std::to_string(::getpid()) + "]: " + std::string(record.message);
    ::send(socket_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}
