#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UUID.h"

namespace pf {

class Object;
class Class;

// The null placeholder: a value that stands for "nothing" where nil cannot be stored
// (collection members). Distinct from nil.
struct Null {
    bool operator==(const Null&) const = default;
};

// The dynamic value of the object model: nil, the null placeholder, a number, a UTF-8
// string, data, a date, a URL, a UUID, an array, a set, a dictionary or a reference to an
// object. Equality, hash and description agree with each other; numbers compare by value.
// A Value is a small handle: copying it never deep-copies collections or objects.
// Not synchronised (like any C++ value): don't change one instance from two threads.
class Value {
public:
    enum class Kind : std::uint8_t {
        Nil, Null, Number, String, Data, Date, URL, UUID, Array, Set, Dictionary, Object
    };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(Null) : storage_(Null{}) {}
    static Value null() { return Value(Null{}); }

    Value(Number number) : storage_(number) {}
    template <class T>
        requires std::is_arithmetic_v<T>
    Value(T number) : storage_(Number(number)) {}
    template <class T>
        requires std::is_enum_v<T>
    Value(T number) : storage_(Number(static_cast<std::underlying_type_t<T>>(number))) {}

    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    template <class T>
        requires(!std::is_same_v<std::remove_cv_t<T>, char>)
    Value(T*) = delete;  // no silent pointer-to-bool conversions

    Value(pf::Data data) : storage_(std::move(data)) {}
    Value(pf::Date date) : storage_(date) {}
    Value(pf::URL url);  // an invalid (empty) URL becomes nil
    Value(pf::UUID uuid) : storage_(uuid) {}
    Value(pf::Array array) : storage_(std::move(array)) {}
    Value(pf::Set set) : storage_(std::move(set)) {}
    Value(pf::Dictionary dictionary) : storage_(std::move(dictionary)) {}
    template <class T>
        requires std::is_base_of_v<Object, T>
    Value(Ref<T> object) {
        if (object) storage_ = Ref<Object>(std::move(object));
    }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isNull() const { return kind() == Kind::Null; }
    explicit operator bool() const { return !isNil(); }

    const pf::Number* number() const { return std::get_if<pf::Number>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const pf::Data* data() const { return std::get_if<pf::Data>(&storage_); }
    const pf::Date* date() const { return std::get_if<pf::Date>(&storage_); }
    const pf::URL* url() const { return std::get_if<pf::URL>(&storage_); }
    const pf::UUID* uuid() const { return std::get_if<pf::UUID>(&storage_); }
    const pf::Array* array() const { return std::get_if<pf::Array>(&storage_); }
    const pf::Set* set() const { return std::get_if<pf::Set>(&storage_); }
    const pf::Dictionary* dictionary() const { return std::get_if<pf::Dictionary>(&storage_); }
    Ref<Object> object() const;
    template <class T>
    Ref<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Conveniences for numbers and strings: zero / empty when the value is of another kind.
    bool boolValue() const { return number() ? number()->boolValue() : false; }
    std::int64_t int64Value() const { return number() ? number()->int64Value() : 0; }
    std::uint64_t uint64Value() const { return number() ? number()->uint64Value() : 0; }
    double doubleValue() const { return number() ? number()->doubleValue() : 0; }
    std::string_view stringView() const { return string() ? std::string_view(*string()) : ""; }

    // The null placeholder reads as nil; everything else is returned as is.
    Value nonNull() const { return isNull() ? Value() : *this; }

    // The class of the held value (the built-in classes for strings, numbers, collections
    // and so on); nullptr for nil.
    const Class* valueClass() const;
    bool isKindOfClass(const Class& cls) const;

    bool operator==(const Value& other) const;
    std::size_t hash() const;
    // Text for logs and messages: strings as they are, "(null)" for nil, "<null>" for the
    // placeholder, collections in the indented property-list style.
    std::string description() const { return description(0); }
    std::string description(int indent) const;

private:
    std::variant<std::monostate, pf::Null, pf::Number, std::string, pf::Data, pf::Date, pf::URL,
                 pf::UUID, pf::Array, pf::Set, pf::Dictionary, Ref<Object>>
        storage_;
};

// Hash functor for unordered containers keyed by Value.
struct ValueHash {
    std::size_t operator()(const Value& value) const { return value.hash(); }
};

}  // namespace pf
