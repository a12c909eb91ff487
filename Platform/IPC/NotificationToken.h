#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace pf {

// Keeps one distributed-notification observer registered; destroying or invalidating the
// token removes it. After invalidate() returns no new delivery starts for it, though one
// already running on the observer's queue may still finish. Move-only.
// Thread rule: invalidate from any thread, including from inside the observer's handler.
class NotificationToken {
public:
    NotificationToken() = default;
    explicit NotificationToken(std::function<void()> remove) : remove_(std::move(remove)) {}
    NotificationToken(NotificationToken&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
    NotificationToken& operator=(NotificationToken&& other) noexcept {
        if (this != &other) {
            invalidate();
            remove_ = std::exchange(other.remove_, nullptr);
        }
        return *this;
    }
    NotificationToken(const NotificationToken&) = delete;
    NotificationToken& operator=(const NotificationToken&) = delete;
    ~NotificationToken() { invalidate(); }

    void invalidate() {
        if (auto remove = std::exchange(remove_, nullptr)) remove();
    }
    bool isValid() const { return remove_ != nullptr; }

private:
    std::function<void()> remove_;
};

}  // namespace pf
