#pragma once

#include <memory>

namespace pf {

namespace detail {
class Observation;
}

// Keeps one key-value observation registered; destroying or invalidating the token
// unregisters it. After invalidate() returns no new notification starts for it, though one
// already running on another thread may still finish. Move-only; thread-safe to invalidate
// from any thread, including from inside the observer's own handler.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::shared_ptr<detail::Observation> observation);
    ObservationToken(ObservationToken&&) noexcept = default;
    ObservationToken& operator=(ObservationToken&& other) noexcept;
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken();

    void invalidate();
    bool isValid() const { return observation_ != nullptr; }

private:
    std::shared_ptr<detail::Observation> observation_;
};

}  // namespace pf
