#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/LogSink.h"

namespace pf {

// Appends log records to a file, one line each ("2026-12-13 06:21:08.123 error: <prefix>
// message"), flushed after every record so that a crash loses nothing already logged. The
// file is created with mode 0600, its folder with its parents; a symbolic link at the
// file's path is refused rather than followed.
// Thread rule: as every sink, called by the log one record at a time; no locking of its own.
class LogFileSink : public LogSink {
public:
    // The sink for `path`, or null with `error` when the file can't be opened.
    static std::shared_ptr<LogFileSink> open(const std::string& path, Ref<Error>* error = nullptr);
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

    const std::string& path() const { return path_; }
    void write(const LogRecord& record) override;
    void flush() override;

private:
    LogFileSink(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

    const std::string path_;
    std::FILE* const file_;
};

}  // namespace pf
