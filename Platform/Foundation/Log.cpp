#include "Platform/Foundation/Log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace pf {

namespace detail {

// A sink as the log holds it. Its mutex serialises the sink's calls; removal takes it too,
// so that it waits for a running call to end.
struct LogSinkSlot {
    LogSinkSlot(std::shared_ptr<LogSink> sink, bool isConsole) : sink(std::move(sink)), isConsole(isConsole) {}

    const std::shared_ptr<LogSink> sink;
    const bool isConsole;
    std::recursive_mutex mutex;
    std::atomic<bool> removed{false};
};

}  // namespace detail

namespace {

using detail::LogSinkSlot;

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return spdlog::level::err;
        case LogLevel::Warning: return spdlog::level::warn;
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Debug: return spdlog::level::debug;
        case LogLevel::Verbose: return spdlog::level::trace;
        case LogLevel::Off: break;
    }
    return spdlog::level::off;
}

// "%*" in a pattern: the facility's own level names ("verbose" where spdlog says "trace").
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = nameOf(message.level);
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }

private:
    static std::string_view nameOf(spdlog::level::level_enum level) {
        switch (level) {
            case spdlog::level::err: return "error";
            case spdlog::level::warn: return "warning";
            case spdlog::level::info: return "info";
            case spdlog::level::debug: return "debug";
            case spdlog::level::trace: return "verbose";
            default: return "";
        }
    }
};

// Standard error through spdlog's colouring console sink. The record's prefix travels as
// spdlog's logger name, so one pattern ("%n" first) serves every prefix.
class ConsoleSink : public LogSink {
public:
    ConsoleSink() {
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        formatter->add_flag<LevelNameFlag>('*').set_pattern("%n%Y-%m-%d %H:%M:%S.%e %^%*%$: %v");
        sink_.set_formatter(std::move(formatter));
    }

    void write(const LogRecord& record) override {
        spdlog::details::log_msg message(
            record.time,
            spdlog::source_loc{record.file.data(), record.line, record.function.data()},
            spdlog::string_view_t(record.prefix.data(), record.prefix.size()), spdlogLevel(record.level),
            spdlog::string_view_t(record.message.data(), record.message.size()));
        sink_.log(message);
    }

    void flush() override { sink_.flush(); }

private:
    spdlog::sinks::ansicolor_stderr_sink_st sink_;
};

class CallbackSink : public LogSink {
public:
    explicit CallbackSink(std::function<void(const LogRecord&)> callback) : callback_(std::move(callback)) {}
    void write(const LogRecord& record) override { callback_(record); }

private:
    const std::function<void(const LogRecord&)> callback_;
};

// What a write needs, replaced as a whole on every change so that writers only copy one
// pointer under the lock.
struct Configuration {
    std::vector<std::shared_ptr<LogSinkSlot>> slots;
    std::string prefix;
};

class State {
public:
    State() {
        auto initial = std::make_shared<Configuration>();
        initial->slots.push_back(std::make_shared<LogSinkSlot>(std::make_shared<ConsoleSink>(), true));
        configuration_ = std::move(initial);
    }

    std::shared_ptr<const Configuration> configuration() {
        std::lock_guard lock(mutex_);
        return configuration_;
    }

    template <class Change>
    void change(Change&& apply) {
        std::lock_guard lock(mutex_);
        auto next = std::make_shared<Configuration>(*configuration_);
        apply(*next);
        configuration_ = std::move(next);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const Configuration> configuration_;
};

State& state() {
    static State* instance = new State();  // never destroyed: logging works during exit
    return *instance;
}

thread_local bool insideSink = false;

void callSink(LogSinkSlot& slot, const LogRecord& record) {
    std::lock_guard lock(slot.mutex);
    if (slot.removed.load(std::memory_order_acquire)) return;
    try {
        slot.sink->write(record);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "A log sink failed: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "A log sink failed.\n");
    }
}

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

// Messages often carry text from other processes (app names, identifiers, URLs, paths). A
// line break in such text would start a line of its own in every log that reads lines, and
// terminal escapes would act on whoever reads the console: control characters other than
// tab are written as "\n", "\r" or "\xNN", so one record stays one line.
std::string escapedControlCharacters(std::string_view message) {
    std::string escaped;
    escaped.reserve(message.size() + 8);
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (!isControl(byte)) {
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            escaped += hex;
        }
    }
    return escaped;
}

void dispatch(LogLevel level, const char* file, const char* function, int line, std::string_view message,
              bool includeConsole) {
    if (insideSink) return;
    std::string escaped;
    if (std::any_of(message.begin(), message.end(),
                    [](char c) { return isControl(static_cast<unsigned char>(c)); })) {
        escaped = escapedControlCharacters(message);
        message = escaped;
    }
    const auto configuration = state().configuration();
    LogRecord record{level,    std::chrono::system_clock::now(), file ? file : "", function ? function : "", line,
                     message, configuration->prefix};
    insideSink = true;
    for (const auto& slot : configuration->slots) {
        if (includeConsole || !slot->isConsole) callSink(*slot, record);
    }
    insideSink = false;
}

LogSinkRegistration attach(std::shared_ptr<LogSink> sink, bool isConsole) {
    auto slot = std::make_shared<LogSinkSlot>(std::move(sink), isConsole);
    state().change([&](Configuration& configuration) { configuration.slots.push_back(slot); });
    return LogSinkRegistration(std::move(slot));
}

}  // namespace

void Log::write(LogLevel level, const char* file, const char* function, int line, std::string_view message) {
    if (isEnabled(level)) dispatch(level, file, function, line, message, true);
}

void Log::writeFatal(const char* file, const char* function, int line, std::string_view message) {
    dispatch(LogLevel::Error, file, function, line, message, false);
    flush();
}

void Log::setPrefix(std::string prefix) {
    state().change([&](Configuration& configuration) { configuration.prefix = std::move(prefix); });
}

std::string Log::prefix() {
    return state().configuration()->prefix;
}

LogSinkRegistration Log::addSink(std::shared_ptr<LogSink> sink) {
    return attach(std::move(sink), false);
}

LogSinkRegistration Log::addCallbackSink(std::function<void(const LogRecord&)> callback) {
    return addSink(std::make_shared<CallbackSink>(std::move(callback)));
}

void Log::setConsoleEnabled(bool enabled) {
    std::shared_ptr<LogSinkSlot> removed;
    state().change([&](Configuration& configuration) {
        auto& slots = configuration.slots;
        auto console = std::find_if(slots.begin(), slots.end(), [](const auto& slot) { return slot->isConsole; });
        if (enabled && console == slots.end()) {
            slots.insert(slots.begin(), std::make_shared<LogSinkSlot>(std::make_shared<ConsoleSink>(), true));
        } else if (!enabled && console != slots.end()) {
            removed = *console;
            slots.erase(console);
        }
    });
    if (removed) detach(removed);
}

bool Log::isConsoleEnabled() {
    for (const auto& slot : state().configuration()->slots) {
        if (slot->isConsole) return true;
    }
    return false;
}

void Log::flush() {
    if (insideSink) return;  // another thread may be inside that sink, waiting for ours
    for (const auto& slot : state().configuration()->slots) {
        std::lock_guard lock(slot->mutex);
        if (slot->removed.load(std::memory_order_acquire)) continue;
        try {
            slot->sink->flush();
        } catch (...) {
        }
    }
}

void Log::detach(const std::shared_ptr<detail::LogSinkSlot>& slot) {
    slot->removed.store(true, std::memory_order_release);
    state().change([&](Configuration& configuration) { std::erase(configuration.slots, slot); });
    if (!insideSink) {
        std::lock_guard lock(slot->mutex);  // waits for a call in progress
    }
}

}  // namespace pf
