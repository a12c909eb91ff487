/*
 * Owns one observation through a shared pointer and cancels it when the token is reassigned,
 * destroyed or invalidated; a moved-from token holds nothing, so it cancels nothing.
 */
#include "Platform/Foundation/ObservationToken.h"

#include "Platform/Foundation/KeyValueObservation.h"

namespace pf {

ObservationToken::ObservationToken(std::shared_ptr<detail::Observation> observation)
    : observation_(std::move(observation)) {}

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept {
    if (this != &other) {
        invalidate();
        observation_ = std::move(other.observation_);
    }
    return *this;
}

ObservationToken::~ObservationToken() {
    invalidate();
}

void ObservationToken::invalidate() {
    // Moving out first leaves the token empty before cancel runs, so a repeated invalidate finds
    // nothing left to cancel.
    if (auto observation = std::move(observation_)) observation->cancel();
}

}  // namespace pf
