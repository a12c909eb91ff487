#pragma once

#include <cstddef>
#include <string>

#include "DesktopClient/AFXLogFileManager.h"
#include "DesktopClient/AFXLogFormatter.h"
#include "Platform/Foundation/LogSink.h"
#include "Platform/IPC/FileDescriptor.h"

// Writes log lines (AFXLogFormatter) into the day's file of a logs folder (AFXLogFileManager)
// and rolls over to a new file when a record of another day arrives, deleting all but the
// newest files then. Each line is one append-mode write, so the programs of the store can
// share a day's file without tearing each other's lines; files are made with mode 0600
// (the folder 0700) and a symbolic link in a file's place is refused, not followed.
// A file that can't be opened loses its lines (told once on standard error), never the program.
// Thread rule: as every sink, called by the log one record at a time; no locking of its own.
class AFXRollingLogFileSink : public pf::LogSink {
public:
    static constexpr std::size_t kMaximumNumberOfLogFiles = 7;

    AFXRollingLogFileSink(AFXLogFileManager manager, AFXLogFormatter formatter,
                          std::size_t maximumNumberOfLogFiles = kMaximumNumberOfLogFiles);

    const AFXLogFileManager& logFileManager() const { return manager_; }
    const AFXLogFormatter& logFormatter() const { return formatter_; }

    void write(const pf::LogRecord& record) override;

private:
    void rollTo(const std::string& path);

    const AFXLogFileManager manager_;
    const AFXLogFormatter formatter_;
    const std::size_t maximumNumberOfLogFiles_;
    std::string currentPath_;
    pf::FileDescriptor file_;
    bool toldFailure_ = false;
};
