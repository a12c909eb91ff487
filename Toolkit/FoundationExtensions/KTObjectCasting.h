#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

// Casting and equality helpers for objects of the object model. A failed cast that the
// caller declared impossible (castObject, castToProtocol) is a programming error: it stops
// the program with "Did fail to cast <object> to <class or protocol>".
// Thread rule: stateless; safe from any thread.

namespace kt::detail {

// The caller's place, taken by default arguments (std::source_location is not available
// to every compiler we build with).
struct CallSite {
    CallSite(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
             const char* function = __builtin_FUNCTION())
        : file(file), line(line), function(function) {}
    const char* file;
    int line;
    const char* function;
};

[[noreturn]] void failCast(const pf::Value& object, std::string_view target, const CallSite& where);
std::string demangledName(const std::type_info& type);

// A protocol (an interface class) names itself with a static protocolName(), or else
// is named by its C++ type.
template <class I>
std::string protocolName() {
    if constexpr (requires { I::protocolName(); }) return std::string(I::protocolName());
    else return demangledName(typeid(I));
}

template <class U>
concept ObjectType = std::is_base_of_v<pf::Object, U>;

}  // namespace kt::detail

// The object as a T, or null when it is null or of another class.
template <kt::detail::ObjectType T, kt::detail::ObjectType U>
pf::Ref<T> dynamicCastObject(const pf::Ref<U>& object) {
    return std::dynamic_pointer_cast<T>(object);
}

template <kt::detail::ObjectType T>
pf::Ref<T> dynamicCastObject(const pf::Value& value) {
    return value.objectAs<T>();
}

// The object as a T; null stays null. Anything else stops the program.
template <kt::detail::ObjectType T, kt::detail::ObjectType U>
pf::Ref<T> castObject(const pf::Ref<U>& object, kt::detail::CallSite where = {}) {
    if (!object) return nullptr;
    pf::Ref<T> cast = std::dynamic_pointer_cast<T>(object);
    if (!cast) kt::detail::failCast(pf::Value(object), T::staticClass().name(), where);
    return cast;
}

template <kt::detail::ObjectType T>
pf::Ref<T> castObject(const pf::Value& value, kt::detail::CallSite where = {}) {
    if (value.isNil()) return nullptr;
    pf::Ref<T> cast = value.objectAs<T>();
    if (!cast) kt::detail::failCast(value, T::staticClass().name(), where);
    return cast;
}

// The object as the interface class I, or null.
template <class I, kt::detail::ObjectType U>
std::shared_ptr<I> dynamicCastToProtocol(const pf::Ref<U>& object) {
    return std::dynamic_pointer_cast<I>(object);
}

template <class I>
std::shared_ptr<I> dynamicCastToProtocol(const pf::Value& value) {
    return std::dynamic_pointer_cast<I>(value.object());
}

// The object as the interface class I; null stays null. Anything else stops the program.
template <class I, kt::detail::ObjectType U>
std::shared_ptr<I> castToProtocol(const pf::Ref<U>& object,
                                  kt::detail::CallSite where = {}) {
    if (!object) return nullptr;
    std::shared_ptr<I> cast = std::dynamic_pointer_cast<I>(object);
    if (!cast) kt::detail::failCast(pf::Value(object), kt::detail::protocolName<I>(), where);
    return cast;
}

template <class I>
std::shared_ptr<I> castToProtocol(const pf::Value& value,
                                  kt::detail::CallSite where = {}) {
    if (value.isNil()) return nullptr;
    std::shared_ptr<I> cast = std::dynamic_pointer_cast<I>(value.object());
    if (!cast) kt::detail::failCast(value, kt::detail::protocolName<I>(), where);
    return cast;
}

// Equality where two nulls are equal and a null never equals an object.
template <kt::detail::ObjectType A, kt::detail::ObjectType B>
bool isEqualObject(const pf::Ref<A>& a, const pf::Ref<B>& b) {
    if (!a || !b) return !a && !b;
    return static_cast<const pf::Object*>(a.get()) == static_cast<const pf::Object*>(b.get()) || a->isEqual(*b);
}

inline bool isEqualObject(const pf::Value& a, const pf::Value& b) {
    return a == b;
}

// The null placeholder reads as nil; anything else is returned as it is.
inline pf::Value nonNullObject(const pf::Value& value) {
    return value.nonNull();
}
