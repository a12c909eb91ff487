#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "Platform/Foundation/Value.h"
#include "Platform/Foundation/ValueTraits.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

class KTMethodTarget;

// The methods a class lets the toolkit call by name: "startWithTransitionInfo:",
// "didChangeNameOfObject:newValue:", a delegate's handler method. Names are spelled like
// selectors: a name with n colons takes n arguments, each a pf::Value. A class builds its
// table once, usually as a function-local static returned from
// KTMethodTarget::methodTable(); a subclass starts from a copy of its superclass's table.
//
//   const KTMethodTable& Door::methodTable() const {
//       static const KTMethodTable table = KTMethodTable()
//           .add("openWithTransitionInfo:", &Door::openWithTransitionInfo)
//           .add("didChangeLockedOfObject:newValue:", &Door::lockedChanged);
//       return table;
//   }
//
// Thread rule: immutable once built, so any thread may look methods up and call them.
class KTMethodTable {
public:
    using Arguments = std::span<const pf::Value>;
    // Receives the receiver and the arguments; callers pass at least as many arguments as
    // the name has colons, and a method ignores any beyond its own.
    using Method = std::function<void(KTMethodTarget& receiver, Arguments arguments)>;

    // Adds `method` under `name`, replacing a method of that name.
    KTMethodTable& add(std::string name, Method method);

    // Adds a member function of T. Its parameters are converted from the arguments with
    // pf::ValueTraits (pf::Value, object references, dictionaries, numbers, strings…); it
    // must take as many parameters as the name has colons.
    template <class T, class... Params>
    KTMethodTable& add(std::string name, void (T::*member)(Params...)) {
        return addMember<T, Params...>(std::move(name), [member](T& self, auto&&... args) {
            (self.*member)(std::forward<decltype(args)>(args)...);
        });
    }
    template <class T, class... Params>
    KTMethodTable& add(std::string name, void (T::*member)(Params...) const) {
        return addMember<T, Params...>(std::move(name), [member](T& self, auto&&... args) {
            (self.*member)(std::forward<decltype(args)>(args)...);
        });
    }

    // The method named so, or null.
    const Method* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }

    // The method `name` of the receiver's class, or null when there is no receiver or its
    // class has no such method.
    static const Method* lookup(const KTMethodTarget* receiver, std::string_view name);
    // The number of arguments a method of that name takes: its number of colons.
    static std::size_t argumentCount(std::string_view name);

private:
    template <class T, class... Params, class Call>
    KTMethodTable& addMember(std::string name, Call call) {
        KT_ASSERT(argumentCount(name) == sizeof...(Params),
                  "Method %@ takes %lu arguments by its name but %lu by its signature", name,
                  argumentCount(name), sizeof...(Params));
        std::string method = name;
        return add(std::move(name), [call, method](KTMethodTarget& receiver, Arguments arguments) {
            T* self = dynamic_cast<T*>(&receiver);
            KT_ASSERT(self != nullptr, "The receiver of %@ is not of the class that declares it", method);
            KT_ASSERT(arguments.size() >= sizeof...(Params), "Method %@ called with %lu arguments",
                      method, arguments.size());
            invoke<Params...>(*self, call, method, arguments, std::index_sequence_for<Params...>());
        });
    }

    template <class... Params, class T, class Call, std::size_t... I>
    static void invoke(T& self, const Call& call, const std::string& method, Arguments arguments,
                       std::index_sequence<I...>) {
        (void)method;
        (void)arguments;  // both unused by methods without parameters
        call(self, argument<std::remove_cvref_t<Params>>(method, arguments[I], I)...);
    }

    template <class P>
    static P argument(const std::string& method, const pf::Value& value, std::size_t index) {
        std::optional<P> typed = pf::ValueTraits<P>::fromValue(value);
        KT_ASSERT(typed.has_value(), "Argument %lu of %@ does not fit its parameter: %@", index, method, value);
        return std::move(*typed);
    }

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Method, NameHash, std::equal_to<>> methods_;
};
