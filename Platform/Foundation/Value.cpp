/*
 * Implements the out-of-line parts of Value: the class lookup, equality, hashing and description,
 * each of which switches or visits on the variant's active alternative, whose index is the Kind.
 * Equality and hash are kept in step: every alternative except objects compares and hashes through
 * its own type, and objects go through isEqual and their own hash. The two helpers decide how
 * strings nested inside collections are printed.
 */
#include "Platform/Foundation/Value.h"

#include <functional>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Object.h"

namespace pf {
namespace {

// Strings inside collections are quoted unless they are plain words, so that the
// description of ("a b", c) cannot be mistaken for three members.
bool needsQuotes(std::string_view s) {
    // An empty string is quoted so that it still shows up inside a collection, as "" rather than
    // nothing.
    if (s.empty()) return true;
    for (char c : s) {
        // Bytes at or above 0x80 count as plain, so UTF-8 words stay bare; "two words" is quoted
        // for its space, while "a/b.c" is not.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '/' ||
                           static_cast<unsigned char>(c) >= 0x80;
        if (!plain) return true;
    }
    return false;
}

// Escapes only the double quote and backslash, by putting a backslash before them, and turns a
// newline into the two characters \n; a"b becomes "a\"b".
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

// An invalid URL leaves storage_ as monostate, so the Value is nil rather than holding an empty
// URL.
Value::Value(pf::URL url) {
    if (url.isValid()) storage_ = std::move(url);
}

Ref<Object> Value::object() const {
    // Nil and every non-object kind give a null Ref.
    if (const Ref<Object>* o = std::get_if<Ref<Object>>(&storage_)) return *o;
    return nullptr;
}

const Class* Value::valueClass() const {
    // The cases follow Kind, whose order must match the order of the variant's alternatives
    // because kind() is the variant index.
    switch (kind()) {
        case Kind::Nil: return nullptr;
        case Kind::Null: return &Class::null();
        case Kind::Number: return &Class::number();
        case Kind::String: return &Class::string();
        case Kind::Data: return &Class::data();
        case Kind::Date: return &Class::date();
        case Kind::URL: return &Class::url();
        case Kind::UUID: return &Class::uuid();
        case Kind::Array: return &Class::array();
        case Kind::Set: return &Class::set();
        case Kind::Dictionary: return &Class::dictionary();
        // Objects report their dynamic class, so a subclass is seen as itself rather than as
        // Object.
        case Kind::Object: return &std::get<Ref<Object>>(storage_)->objectClass();
    }
    return nullptr;
}

bool Value::isKindOfClass(const Class& cls) const {
    const Class* mine = valueClass();
    // Nil has no class, so it is a kind of no class at all.
    return mine && mine->isSubclassOf(cls);
}

bool Value::operator==(const Value& other) const {
    // Different alternatives are never equal; 1, 1.0 and true all hold a Number, so they reach
    // Number's own comparison below.
    if (storage_.index() != other.storage_.index()) return false;
    if (kind() == Kind::Object) {
        const Ref<Object>& a = std::get<Ref<Object>>(storage_);
        const Ref<Object>& b = std::get<Ref<Object>>(other.storage_);
        // Both references are non-null because the constructor leaves a null Ref as nil; identity
        // is checked first, and isEqual decides otherwise.
        return a == b || a->isEqual(*b);
    }
    // The variant compares the held alternatives with their own operator==, so numbers compare by
    // value.
    return storage_ == other.storage_;
}

std::size_t Value::hash() const {
    return std::visit(
        [](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            // Nil and the null placeholder get fixed hashes; strings hash through std::hash of
            // string_view, and objects use their own hash, which must agree with isEqual.
            if constexpr (std::is_same_v<T, std::monostate>) return 0;
            else if constexpr (std::is_same_v<T, pf::Null>) return 0x6e756c6c;
            else if constexpr (std::is_same_v<T, std::string>)
                return std::hash<std::string_view>{}(v);
            else if constexpr (std::is_same_v<T, Ref<Object>>) return v->hash();
            else return v.hash();
        },
        storage_);
}

// indent is the nesting depth; collections pass it on, and at depth 0 a string prints exactly as
// it is.
std::string Value::description(int indent) const {
    switch (kind()) {
        case Kind::Nil: return "(null)";
        case Kind::Null: return "<null>";
        case Kind::Number: return number()->description();
        case Kind::String:
            // Inside a collection, "two words" prints with quotes and x without them.
            return indent > 0 && needsQuotes(*string()) ? quoted(*string()) : *string();
        case Kind::Data: return data()->description();
        case Kind::Date: return date()->description();
        case Kind::URL: return url()->description();
        case Kind::UUID: return uuid()->description();
        case Kind::Array: return array()->description(indent);
        case Kind::Set: return set()->description(indent);
        case Kind::Dictionary: return dictionary()->description(indent);
        case Kind::Object: return std::get<Ref<Object>>(storage_)->description();
    }
    return {};
}

}  // namespace pf
