#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace pf {

// Levels of the logging facility, most severe first. Off is only a setting: with the
// level set to Off nothing is written.
enum class LogLevel : std::uint8_t { Off, Error, Warning, Info, Debug, Verbose };

// One log call as the sinks see it. The views are valid only during the sink's call.
struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::chrono::system_clock::time_point time;
    std::string_view file;      // as __FILE__ spelled it
    std::string_view function;
    int line = 0;
    std::string_view message;
    std::string_view prefix;    // the program's line prefix (Log::setPrefix), often empty
};

}  // namespace pf
