#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>

#include "SpecificTools/Services/AFXField.h"

// The coded fields of a management message, in the order of the operation's arguments they
// carry (see AFXRequestDeclaration): a request's arguments, a response's answer, a report's
// progress values. A message class declares them once, as `using Fields = AFXFields<...>`
// (a request inside its Declaration), and its reflection, its coding, the client's call and
// the server's dispatch all follow from that list.
// Thread rule: a type; its functions touch only the objects they are given.
template <class... Field>
struct AFXFields {
    static constexpr std::size_t count = sizeof...(Field);
    template <std::size_t I>
    using At = std::tuple_element_t<I, std::tuple<Field...>>;

    template <class Class>
    static void declare(KTReflectionBuilder<Class>& p) {
        static_assert(
            (std::is_same_v<typename Field::Owner, Class> && ...),
            "a class declares its own fields (a subclass that adds none declares no Fields)");
        (Field::declare(p), ...);
    }

    // Sets the fields of `message` to `values`, in order.
    template <class Message, class... Value>
    static void assign(Message& message, Value&&... values) {
        static_assert(sizeof...(Value) == count, "one value per field");
        ((message.*Field::member = std::forward<Value>(values)), ...);
    }

    // The fields' values, in order, as references into `message`.
    template <class Message>
    static auto values(const Message& message) {
        return std::tie(message.*Field::member...);
    }
};

// Declares the fields of a reflected message class inside KT_DEFINE_REFLECTED_CLASS:
//   KT_DEFINE_REFLECTED_CLASS(AFXFetchAppsResponse, AFXAppsManagementResponse,
//   afx_declareFields(p);)
template <class Class>
void afx_declareFields(KTReflectionBuilder<Class>& p) {
    if constexpr (requires { typename Class::Declaration::Fields; })
        Class::Declaration::Fields::declare(p);
    else
        Class::Fields::declare(p);
}
