/*
 * Finds and prunes one folder's daily log files. The date is the only part of a name that varies,
 * and it is fixed-width ISO, so sorting the names in reverse gives newest first. isLogFileName
 * decides which files count, so deleteOldLogFiles removes only names that fit the pattern and
 * leaves every other file in the folder alone.
 */
#include "DesktopClient/AFXLogFileManager.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "Platform/System/FileManager.h"

namespace {

// "com.quorix YYYY-MM-DD.log"
bool isLogFileName(const std::string& name) {
    // Accepts "com.quorix " plus ten date characters plus ".log", 25 characters in all. Digits
    // must sit at every place except 4 and 7, which must be dashes. Ranges are not checked, so
    // "0000-99-99" passes.
    const std::string head = std::string(AFXLogFileManager::kApplicationName) + " ";
    constexpr std::string_view kDate = "0000-00-00";
    if (name.size() != head.size() + kDate.size() + 4 || !name.starts_with(head) || !name.ends_with(".log")) return false;
    for (std::size_t i = 0; i < kDate.size(); ++i) {
        const char c = name[head.size() + i];
        if (kDate[i] == '-' ? c != '-' : !std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

// The day follows the local time zone, so a record just after local midnight goes into the next
// day's file.
std::string AFXLogFileManager::logFilePathForTime(std::chrono::system_clock::time_point time) const {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return logsDirectory_ + "/" + kApplicationName + " " + date + ".log";
}

std::vector<std::string> AFXLogFileManager::sortedLogFilePaths() const {
    std::vector<std::string> paths;
    const auto names = pf::FileManager::contentsOfDirectory(logsDirectory_);
    // A missing or unreadable folder gives an empty list rather than an error.
    if (!names) return paths;
    for (const std::string& name : *names) {
        if (isLogFileName(name)) paths.push_back(logsDirectory_ + "/" + name);
    }
    // Sorting over reverse iterators puts the paths in descending order, which is newest first
    // because the dates are zero-padded.
    std::sort(paths.rbegin(), paths.rend());
    return paths;
}

void AFXLogFileManager::deleteOldLogFiles(std::size_t maximumNumberOfLogFiles) const {
    const auto paths = sortedLogFilePaths();
    // With a limit of 7 and 10 files, indices 7 to 9 (the three oldest) are unlinked. A limit of 0
    // deletes them all, and unlink failures are ignored.
    for (std::size_t i = maximumNumberOfLogFiles; i < paths.size(); ++i) ::unlink(paths[i].c_str());
}
