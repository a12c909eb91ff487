#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {

class Object;

// What an observer asks to receive with each change notification.
enum class ObservingOptions : std::uint8_t {
    None = 0,
    New = 1,      // the value after the change
    Old = 2,      // the value before the change
    Initial = 4,  // one notification right at registration, with the current value as new
    Prior = 8,    // an extra notification before each change
};
constexpr ObservingOptions operator|(ObservingOptions a, ObservingOptions b) {
    return static_cast<ObservingOptions>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(ObservingOptions set, ObservingOptions option) {
    return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(option)) != 0;
}

// The record of one change of the value at an observed key path.
struct KeyValueChange {
    enum class Kind : std::uint8_t { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

    Kind kind = Kind::Setting;
    Value newValue;          // set when the observer asked for New (never for prior ones)
    Value oldValue;          // set when the observer asked for Old
    bool isPrior = false;    // true for the notification sent before the change
};

// Called on the thread that made the change, synchronously, with the observed object,
// the observed key path and the change record.
using KeyValueObserver =
    std::function<void(const Ref<Object>& object, const std::string& keyPath, const KeyValueChange& change)>;

}  // namespace pf
