#pragma once

#include <memory>

namespace pf {

namespace detail {
struct LogSinkSlot;
}

// Keeps a sink attached to the log (see Log::addSink); destroying or calling remove()
// detaches it. Once remove() returns the sink is not called again, and a call already
// running on another thread has finished — unless remove() is called from inside a sink,
// where it only stops the calls that start afterwards. Move-only; thread-safe.
class LogSinkRegistration {
public:
    LogSinkRegistration() = default;
    explicit LogSinkRegistration(std::shared_ptr<detail::LogSinkSlot> slot) : slot_(std::move(slot)) {}
    LogSinkRegistration(LogSinkRegistration&&) noexcept = default;
    LogSinkRegistration& operator=(LogSinkRegistration&& other) noexcept;
    LogSinkRegistration(const LogSinkRegistration&) = delete;
    LogSinkRegistration& operator=(const LogSinkRegistration&) = delete;
    ~LogSinkRegistration() { remove(); }

    void remove();
    bool isAttached() const { return slot_ != nullptr; }

private:
    std::shared_ptr<detail::LogSinkSlot> slot_;
};

}  // namespace pf
