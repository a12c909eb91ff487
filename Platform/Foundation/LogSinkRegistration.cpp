/*
 * Detaches the held sink on move assignment and on remove(); the slot is moved out first, so a
 * second remove() does nothing.
 */
#include "Platform/Foundation/LogSinkRegistration.h"

#include "Platform/Foundation/Log.h"

namespace pf {

LogSinkRegistration& LogSinkRegistration::operator=(LogSinkRegistration&& other) noexcept {
    if (this != &other) {
        remove();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

void LogSinkRegistration::remove() {
    if (auto slot = std::move(slot_)) Log::detach(slot);
}

}  // namespace pf
