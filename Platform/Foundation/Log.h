#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/LogRecord.h"
#include "Platform/Foundation/LogSink.h"
#include "Platform/Foundation/LogSinkRegistration.h"

namespace pf {

// The process's logging facility: leveled records carrying their source file, function
// and line, handed to every attached sink. The console sink (standard error, coloured
// when it is a terminal) is attached from the start. Control characters in a message other
// than tab reach the sinks escaped ("\n", "\r", "\xNN"), so a record is one line whatever
// text from other programs it quotes. A record written from inside a sink
// (a sink that logs) is dropped rather than recursing.
// Thread rule: thread-safe; every member is static and may be called from any thread.
class Log {
public:
    static LogLevel level() { return static_cast<LogLevel>(level_.load(std::memory_order_relaxed)); }
    static void setLevel(LogLevel level) { level_.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed); }
    static bool isEnabled(LogLevel level) {
        return level != LogLevel::Off && static_cast<std::uint8_t>(level) <= level_.load(std::memory_order_relaxed);
    }

    // Writes a record when its level is enabled (the PF_LOG_* macros check first, so that
    // disabled calls don't even format their message).
    static void write(LogLevel level, const char* file, const char* function, int line, std::string_view message);
    // For pf::fatal, which has written the message to standard error itself: hands the
    // record to every sink but the console whatever the level, and flushes them.
    static void writeFatal(const char* file, const char* function, int line, std::string_view message);

    // Text put at the start of every line, e.g. "<installer>         ". Empty by default.
    static void setPrefix(std::string prefix);
    static std::string prefix();

    [[nodiscard]] static LogSinkRegistration addSink(std::shared_ptr<LogSink> sink);
    // A sink that calls `callback` with each record (never two calls at a time).
    [[nodiscard]] static LogSinkRegistration addCallbackSink(std::function<void(const LogRecord&)> callback);
    static void setConsoleEnabled(bool enabled);
    static bool isConsoleEnabled();
    static void flush();

private:
    friend class LogSinkRegistration;
    static void detach(const std::shared_ptr<detail::LogSinkSlot>& slot);

    static inline std::atomic<std::uint8_t> level_{static_cast<std::uint8_t>(LogLevel::Info)};
};

}  // namespace pf

#define PF_LOG_AT(level, formatText, ...)                                                               \
    do {                                                                                           \
        if (::pf::Log::isEnabled(level))                                                           \
            ::pf::Log::write(level, __FILE__, __func__, __LINE__, ::pf::format(formatText __VA_OPT__(, ) __VA_ARGS__)); \
    } while (0)

#define PF_LOG_ERROR(formatText, ...) PF_LOG_AT(::pf::LogLevel::Error, formatText __VA_OPT__(, ) __VA_ARGS__)
#define PF_LOG_WARN(formatText, ...) PF_LOG_AT(::pf::LogLevel::Warning, formatText __VA_OPT__(, ) __VA_ARGS__)
#define PF_LOG_INFO(formatText, ...) PF_LOG_AT(::pf::LogLevel::Info, formatText __VA_OPT__(, ) __VA_ARGS__)
#define PF_LOG_DEBUG(formatText, ...) PF_LOG_AT(::pf::LogLevel::Debug, formatText __VA_OPT__(, ) __VA_ARGS__)
#define PF_LOG_VERBOSE(formatText, ...) PF_LOG_AT(::pf::LogLevel::Verbose, formatText __VA_OPT__(, ) __VA_ARGS__)
