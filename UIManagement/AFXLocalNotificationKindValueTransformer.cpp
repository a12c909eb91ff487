/*
 * Maps notification kind numbers to names and back through one two-entry table. Both directions
 * use linear lookups: nameOfKind serves the forward direction, and a loop over the table serves
 * the reverse. transformer() builds the reflection transformer once and hands out that one shared
 * instance.
 */
#include "UIManagement/AFXLocalNotificationKindValueTransformer.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::uint64_t, std::string_view>, 2> kNames{{
    {0, "default"},
    {1, "no-internet"},
}};

}  // namespace

// A number without a table entry yields an empty view.
std::string_view AFXLocalNotificationKindValueTransformer::nameOfKind(std::uint64_t kind) {
    for (const auto& [number, name] : kNames)
        if (number == kind)
            return name;
    return {};
}

KTReflectionValueTransformerRef AFXLocalNotificationKindValueTransformer::transformer() {
    // A function-local static is built once, with initialisation made thread-safe by the language,
    // and every caller then shares it.
    static const KTReflectionValueTransformerRef shared =
        std::make_shared<KTReflectionValueTransformer>(KTReflectionValueTransformer{
            .forward =
                [](const pf::Value& value) {
                    // An unnamed number encodes as nil.
                    const std::string_view name = nameOfKind(value.uint64Value());
                    return name.empty() ? pf::Value() : pf::Value(std::string(name));
                },
            .reverse =
                [](const pf::Value& value) {
                    for (const auto& [number, name] : kNames)
                        if (value.stringView() == name)
                            return pf::Value(number);
                    // A nil result carries no kind of its own.
                    return pf::Value();  // the property's default: kind 0
                },
        });
    return shared;
}
