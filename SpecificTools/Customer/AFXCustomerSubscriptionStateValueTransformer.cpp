/*
 * Maps subscription-state numbers to two text forms through one table: the stored text used in
 * defaults and archives, and the web text. Lookups are linear scans over the nine entries. The
 * reflection transformer wraps the stored-text pair.
 */
#include "SpecificTools/Customer/AFXCustomerSubscriptionStateValueTransformer.h"

#include <array>
#include <memory>

#include "Platform/Foundation/Value.h"

namespace {

struct StateTexts {
    std::uint64_t state;
    std::string_view stored;
    std::string_view web;
};

// Each number appears once, so find returns at most one entry. Numbers not listed, such as 4, have
// no text at all.
constexpr std::array<StateTexts, 9> kStates = {{
    {AFXCustomerSubscriptionStateUndefined, "undefined", ""},
    {AFXCustomerSubscriptionStateTrial, "trial", "trial"},
    {AFXCustomerSubscriptionStatePaid, "paid", "paid"},
    {AFXCustomerSubscriptionStateGracePeriod, "grace_period", "grace"},
    {AFXCustomerSubscriptionStateProcessing, "processing", "processing"},
    {AFXCustomerSubscriptionStateCanceled, "canceled", "canceled"},
    {AFXCustomerSubscriptionStateBlocked, "blocked", "blocked"},
    {AFXCustomerSubscriptionStateTrialBlocked, "trial_blocked", "trial_blocked"},
    {AFXCustomerSubscriptionStateFree, "free", "free"},
}};

const StateTexts* find(std::uint64_t state) {
    for (const auto& entry : kStates) {
        if (entry.state == state) return &entry;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> AFXCustomerSubscriptionStateStoredText(std::uint64_t state) {
    const StateTexts* entry = find(state);
    return entry ? std::optional<std::string>(entry->stored) : std::nullopt;
}

std::uint64_t AFXCustomerSubscriptionStateFromStoredText(std::string_view text) {
    for (const auto& entry : kStates) {
        if (entry.stored == text) return entry.state;
    }
    // An unknown text and "undefined" both give 0. For example, the web text "grace" reads as 0,
    // not 3.
    return AFXCustomerSubscriptionStateUndefined;
}

std::optional<std::string> AFXCustomerSubscriptionStateWebText(std::uint64_t state) {
    const StateTexts* entry = find(state);
    // Undefined has an empty web text, so it gives no value, just like an unlisted number.
    return entry && !entry->web.empty() ? std::optional<std::string>(entry->web) : std::nullopt;
}

KTReflectionValueTransformerRef AFXCustomerSubscriptionStateValueTransformer() {
    // A function-local static, built once and handed out as the same shared pointer on every call.
    static const auto transformer = std::make_shared<const KTReflectionValueTransformer>(KTReflectionValueTransformer{
        [](const pf::Value& value) {
            auto text = AFXCustomerSubscriptionStateStoredText(value.uint64Value());
            // A number without a stored text becomes nil rather than "".
            return text ? pf::Value(*text) : pf::Value();
        },
        [](const pf::Value& value) {
            return pf::Value(AFXCustomerSubscriptionStateFromStoredText(value.stringView()));
        }});
    return transformer;
}
