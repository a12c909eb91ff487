/*
 * Writes each formatted log record to the log file its time belongs to, and opens a new file
 * whenever that path changes. rollTo makes the folder, opens the file for appending and prunes old
 * files; write calls it before writing.
 */
#include "DesktopClient/AFXRollingLogFileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Platform/System/FileManager.h"

AFXRollingLogFileSink::AFXRollingLogFileSink(AFXLogFileManager manager, AFXLogFormatter formatter,
                                             std::size_t maximumNumberOfLogFiles)
    : manager_(std::move(manager)), formatter_(std::move(formatter)), maximumNumberOfLogFiles_(maximumNumberOfLogFiles) {}

void AFXRollingLogFileSink::rollTo(const std::string& path) {
    // The path is recorded even if opening fails, so records for the same path don't retry the
    // open each time.
    currentPath_ = path;
    file_.reset();
    pf::Ref<pf::Error> error;
    if (pf::FileManager::createDirectory(manager_.logsDirectory(), true, &error, 0700)) {
        file_.reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    // Reported once for the sink's whole life, since toldFailure_ is never cleared. The folder
    // error, when there is one, is preferred over errno.
    if (!file_ && !toldFailure_) {
        toldFailure_ = true;
        std::fprintf(stderr, "Cannot write the log file %s: %s\n", path.c_str(),
                     error ? error->localizedDescription().c_str() : std::strerror(errno));
    }
    // Pruning runs on every roll, even when the open failed.
    manager_.deleteOldLogFiles(maximumNumberOfLogFiles_);
}

void AFXRollingLogFileSink::write(const pf::LogRecord& record) {
    const std::string path = manager_.logFilePathForTime(record.time);
    if (path != currentPath_) rollTo(path);
    if (!file_) return;
    const std::string line = formatter_.formatLogMessage(record) + "\n";
    ssize_t written;
    // Retried only when interrupted; any other failure or short write loses the line.
    do {
        written = ::write(file_.get(), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
}
