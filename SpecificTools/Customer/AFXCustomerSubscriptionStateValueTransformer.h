#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Toolkit/Helpers/Reflection/KTReflectionValueTransformer.h"

// A customer's subscription state. 4 and 5 have no texts: nothing reads back as them and
// the web form leaves them out.
enum AFXCustomerSubscriptionState : std::uint64_t {
    AFXCustomerSubscriptionStateUndefined = 0,
    AFXCustomerSubscriptionStateTrial = 1,
    AFXCustomerSubscriptionStatePaid = 2,
    AFXCustomerSubscriptionStateGracePeriod = 3,
    AFXCustomerSubscriptionStateProcessing = 6,
    AFXCustomerSubscriptionStateCanceled = 7,
    AFXCustomerSubscriptionStateBlocked = 8,
    AFXCustomerSubscriptionStateTrialBlocked = 9,
    AFXCustomerSubscriptionStateFree = 10,
};

// The stored texts of the states ("grace_period", …) and back; the web texts that the
// redirect pages take as "activationStatus" ("grace", …).
// Thread rule: stateless free functions; the transformer is made once and immutable.
std::optional<std::string> AFXCustomerSubscriptionStateStoredText(std::uint64_t state);
// 0 for an unknown text.
std::uint64_t AFXCustomerSubscriptionStateFromStoredText(std::string_view text);
std::optional<std::string> AFXCustomerSubscriptionStateWebText(std::uint64_t state);
// Number <-> stored text, for the customer's reflection.
KTReflectionValueTransformerRef AFXCustomerSubscriptionStateValueTransformer();
