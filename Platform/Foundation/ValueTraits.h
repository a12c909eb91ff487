#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Value.h"

namespace pf {

// Converts typed C++ members to and from Values for key-value coding. fromValue gives
// nullopt when the value does not fit the type; nil fits every type (zero, empty, null).
template <class T, class Enable = void>
struct ValueTraits;

template <>
struct ValueTraits<Value> {
    static Value toValue(const Value& v) { return v; }
    static std::optional<Value> fromValue(const Value& v) { return v; }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static Value toValue(T v) { return Value(v); }
    static std::optional<T> fromValue(const Value& v) {
        if (v.isNil()) return T{};
        const Number* n = v.number();
        if (!n) return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) return n->boolValue();
        else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(n->doubleValue());
        else if constexpr (std::is_signed_v<T>) return static_cast<T>(n->int64Value());
        else return static_cast<T>(n->uint64Value());
    }
};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Underlying = std::underlying_type_t<T>;
    static Value toValue(T v) { return Value(static_cast<Underlying>(v)); }
    static std::optional<T> fromValue(const Value& v) {
        auto raw = ValueTraits<Underlying>::fromValue(v);
        if (!raw) return std::nullopt;
        return static_cast<T>(*raw);
    }
};

template <>
struct ValueTraits<std::string> {
    static Value toValue(const std::string& v) { return Value(v); }
    static std::optional<std::string> fromValue(const Value& v) {
        if (v.isNil()) return std::string();
        if (const std::string* s = v.string()) return *s;
        return std::nullopt;
    }
};

// Data, Date, URL, UUID, Array, Set, Dictionary: stored as they are; nil gives the empty value.
template <class T, const T* (Value::*Get)() const>
struct DirectValueTraits {
    static Value toValue(const T& v) { return Value(v); }
    static std::optional<T> fromValue(const Value& v) {
        if (v.isNil()) return T{};
        if (const T* t = (v.*Get)()) return *t;
        return std::nullopt;
    }
};
template <> struct ValueTraits<Data> : DirectValueTraits<Data, &Value::data> {};
template <> struct ValueTraits<Date> : DirectValueTraits<Date, &Value::date> {};
template <> struct ValueTraits<URL> : DirectValueTraits<URL, &Value::url> {};
template <> struct ValueTraits<UUID> : DirectValueTraits<UUID, &Value::uuid> {};
template <> struct ValueTraits<Array> : DirectValueTraits<Array, &Value::array> {};
template <> struct ValueTraits<Set> : DirectValueTraits<Set, &Value::set> {};
template <> struct ValueTraits<Dictionary> : DirectValueTraits<Dictionary, &Value::dictionary> {};

// Object references: nil is a null reference; an object of another class does not fit.
template <class T>
struct ValueTraits<Ref<T>> {
    static Value toValue(const Ref<T>& v) { return Value(v); }
    static std::optional<Ref<T>> fromValue(const Value& v) {
        if (v.isNil()) return Ref<T>();
        Ref<T> object = v.template objectAs<T>();
        if (!object) return std::nullopt;
        return object;
    }
};

// Optional members keep nil apart from the empty or zero value.
template <class T>
struct ValueTraits<std::optional<T>> {
    static Value toValue(const std::optional<T>& v) {
        return v ? ValueTraits<T>::toValue(*v) : Value();
    }
    static std::optional<std::optional<T>> fromValue(const Value& v) {
        if (v.isNil()) return std::optional<T>();
        auto inner = ValueTraits<T>::fromValue(v);
        if (!inner) return std::nullopt;
        return std::optional<T>(std::move(*inner));
    }
};

}  // namespace pf
