#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "Toolkit/Helpers/Reflection/KTReflectionBuilder.h"

// A key spelled as a template argument: AFXField<"appID", ...>.
template <std::size_t N>
struct AFXFieldKey {
    char text[N]{};
    constexpr AFXFieldKey(const char (&key)[N]) { std::copy_n(key, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <class Member>
struct AFXMemberTraits;
template <class Owner_, class Type_>
struct AFXMemberTraits<Type_ Owner_::*> {
    using Owner = Owner_;
    using Type = Type_;
};

// One coded field of a management message: its key, the member that holds it and what its
// reflection declares beyond what the member's type says. A number or a bool is coded with
// its type's zero as default unless an option names another default; the other options are
// the classes a container's members may have (class getters) or, for a field coded in a way
// of its own, a function that makes the complete options.
//   AFXField<"shouldLaunch", &AFXInstallVendorAppRequest::shouldLaunch, true>
//   AFXField<"apps", &AFXFetchAppsResponse::apps, &AFXCodedApp::staticClass>
// Thread rule: a type; its functions touch only the object they are given.
template <AFXFieldKey Key, auto Member, auto... Options>
struct AFXField {
    using Owner = typename AFXMemberTraits<decltype(Member)>::Owner;
    using Type = typename AFXMemberTraits<decltype(Member)>::Type;
    static constexpr std::string_view key = Key.view();
    static constexpr auto member = Member;

    static KTReflectedPropertyOptions options() {
        KTReflectedPropertyOptions options;
        if constexpr (std::is_arithmetic_v<Type>)
            options.defaultValue = Type{};
        (addOption(options, Options), ...);
        return options;
    }

    // The declaration a reflected class makes of the field (see KTReflectionBuilder).
    template <class Class>
    static void declare(KTReflectionBuilder<Class>& p) {
        p.property(std::string(key), Member, options());
    }

private:
    static void addOption(KTReflectedPropertyOptions& options, KTClassGetter elementClass) {
        options.elementClasses.push_back(elementClass);
    }
    static void addOption(KTReflectedPropertyOptions& options,
                          KTReflectedPropertyOptions (*make)()) {
        options = make();
    }
    template <class V>
    requires std::is_arithmetic_v<V>
    static void addOption(KTReflectedPropertyOptions& options, V defaultValue) {
        options.defaultValue = static_cast<Type>(defaultValue);
    }
};
