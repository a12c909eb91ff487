#pragma once

#include <cstdint>
#include <string_view>

#include "Toolkit/Helpers/Reflection/KTReflectionValueTransformer.h"

// The kinds of user notification the UI management service presents.
enum class AFXLocalNotificationKind : std::uint64_t {
    Default = 0,
    NoInternet = 1,
};

// Codes a notification kind by name: the number travels as its name ("no-internet") and
// comes back by name; a missing name or one without a kind reads as the default kind 0.
// Thread rule: stateless; the transformer is made once and shared.
class AFXLocalNotificationKindValueTransformer {
public:
    static KTReflectionValueTransformerRef transformer();
    // The name of a kind; empty for a number without one.
    static std::string_view nameOfKind(std::uint64_t kind);
};
