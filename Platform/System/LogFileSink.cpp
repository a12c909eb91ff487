/*
 * Writes log records as timestamped lines to a file it opens for appending. open creates the
 * folder, opens the descriptor with flags that refuse a symbolic link and keep it from spawned
 * programs, and wraps it in a FILE that the sink closes when destroyed.
 */
#include "Platform/System/LogFileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"

namespace pf {
namespace {

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "error";
        case LogLevel::Warning: return "warning";
        case LogLevel::Info: return "info";
        case LogLevel::Debug: return "debug";
        case LogLevel::Verbose: return "verbose";
        case LogLevel::Off: break;
    }
    return "";
}

// The folder part of a path: "logs/a.log" gives "logs", "/a.log" gives "/", and "a.log" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : ".") : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<LogFileSink> LogFileSink::open(const std::string& path, Ref<Error>* error) {
    // The folder is made first, with mode 0700, so that the open below can create the file in it.
    if (!FileManager::createDirectory(folderOf(path), true, error, 0700)) return nullptr;
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link. O_APPEND
    // puts each write at the current end of the file. Mode 0600 applies only when the file is
    // created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = posixError(errno, "Couldn't open the log file", path);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (!file) {
        // errno is saved before close can change it.
        const int code = errno;
        ::close(fd);
        if (error) *error = posixError(code, "Couldn't open the log file", path);
        return nullptr;
    }
    return std::shared_ptr<LogFileSink>(new LogFileSink(path, file));
}

LogFileSink::~LogFileSink() {
    std::fclose(file_);
}

void LogFileSink::write(const LogRecord& record) {
    const auto time = std::chrono::system_clock::to_time_t(record.time);
    // The part of the second in milliseconds: a time 1700000000123 ms after the epoch gives 123.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Prefix and message are printed with explicit lengths, so they need not be NUL-terminated.
    std::fprintf(file_, "%s.%03lld %s: %.*s%.*s\n", stamp, static_cast<long long>(milliseconds), levelName(record.level),
                 static_cast<int>(record.prefix.size()), record.prefix.data(), static_cast<int>(record.message.size()),
                 record.message.data());
    std::fflush(file_);
}

void LogFileSink::flush() {
    std::fflush(file_);
}

}  // namespace pf
