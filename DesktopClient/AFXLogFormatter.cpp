/*
 * Builds the text of log lines. prefixForTag pads a tag into a fixed-width column, and
 * formatLogMessage puts that prefix in front of the local date and time with milliseconds, the
 * level's name and the message, without a trailing line break.
 */
#include "DesktopClient/AFXLogFormatter.h"

#include <cstdio>
#include <ctime>

namespace {

const char* levelName(pf::LogLevel level) {
    switch (level) {
        case pf::LogLevel::Error: return "error";
        case pf::LogLevel::Warning: return "warning";
        case pf::LogLevel::Info: return "info";
        case pf::LogLevel::Debug: return "debug";
        case pf::LogLevel::Verbose: return "verbose";
        // Off is not a level a record is written at; it gets an empty name.
        case pf::LogLevel::Off: break;
    }
    return "";
}

}  // namespace

std::string AFXLogFormatter::prefixForTag(std::string_view tag) {
    std::string prefix = "<" + std::string(tag) + "> ";
    // "Agent" gives "<Agent> " (8 characters) plus 12 spaces, 20 in all. An 18-character tag gives
    // 21 characters and is neither padded nor cut.
    if (prefix.size() < kPrefixWidth) prefix.append(kPrefixWidth - prefix.size(), ' ');
    return prefix;
}

std::string AFXLogFormatter::formatLogMessage(const pf::LogRecord& record) const {
    const auto time = std::chrono::system_clock::to_time_t(record.time);
    // The part under a second is taken from the time since the epoch: 1234 ms past a second
    // boundary gives 234, printed ".234 ".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&time, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d ", static_cast<int>(milliseconds));
    std::string line = prefix_;
    // The layout is prefix, "YYYY-MM-DD HH:MM:SS", ".mmm ", level, ": ", message. The message is
    // appended exactly as the record holds it.
    line.append(stamp).append(fraction).append(levelName(record.level)).append(": ").append(record.message);
    return line;
}
