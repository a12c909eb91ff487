#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The log files of one logs folder: one file per day, "com.quorix 2026-12-13.log" (the
// application name, then the local date), so the names sort by age. Files of other names in
// the folder are never touched.
// Thread rule: stateless apart from its folder; safe from any thread.
class AFXLogFileManager {
public:
    static constexpr const char* kApplicationName = "com.quorix";

    explicit AFXLogFileManager(std::string logsDirectory) : logsDirectory_(std::move(logsDirectory)) {}

    const std::string& logsDirectory() const { return logsDirectory_; }
    // The file that takes the lines of the day of `time` (local time).
    std::string logFilePathForTime(std::chrono::system_clock::time_point time) const;
    // The log files there are, newest first.
    std::vector<std::string> sortedLogFilePaths() const;
    // Deletes all but the newest `maximumNumberOfLogFiles`, whatever days lie between them.
    void deleteOldLogFiles(std::size_t maximumNumberOfLogFiles) const;

private:
    const std::string logsDirectory_;
};
