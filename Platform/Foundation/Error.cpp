/*
 * Implements Error's construction, user-info accessors and secure coding. The accessors read
 * well-known keys from userInfo_ and fall back to nothing, an empty array or a generic sentence
 * when the entry is absent or of another kind. Encoding writes domain, code and only the user-info
 * entries isCodable accepts; decoding limits the user-info to the classes in userInfoClasses and
 * reports the coder's failure state.
 */
#include "Platform/Foundation/Error.h"

#include <functional>

#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"

namespace pf {
namespace {

// Whether a user-info value survives coding: property-list values, and objects whose class
// codes securely, at any depth of collections.
bool isCodable(const Value& value) {
    // Collections pass only when every member, and for dictionaries every key, passes; one
    // uncodable member rejects the whole collection.
    switch (value.kind()) {
        case Value::Kind::Array:
            for (const Value& v : *value.array()) {
                if (!isCodable(v)) return false;
            }
            return true;
        case Value::Kind::Set:
            for (const Value& v : *value.set()) {
                if (!isCodable(v)) return false;
            }
            return true;
        case Value::Kind::Dictionary:
            for (const auto& [k, v] : *value.dictionary()) {
                if (!isCodable(k) || !isCodable(v)) return false;
            }
            return true;
        case Value::Kind::Object: return value.object()->objectClass().supportsSecureCoding();
        default: return true;
    }
}

const ClassSet& userInfoClasses() {
    // The classes a decoded user-info may contain; Error is listed so that it can hold errors,
    // such as an underlying error, next to the collection and scalar classes.
    static const ClassSet classes{&Class::dictionary(), &Class::array(), &Class::set(),
                                  &Class::string(),     &Class::number(), &Class::data(),
                                  &Class::date(),       &Class::url(),    &Class::uuid(),
                                  &Class::null(),       &Error::staticClass()};
    return classes;
}

}  // namespace

PF_DEFINE_CLASS(Error, Object,
    c.secureCoding();
    c.readonly("domain", &Error::domain_);
    c.readonly("code", &Error::code_);
    c.readonly("userInfo", &Error::userInfo_);)

Ref<Error> Error::make(std::string domain, std::int64_t code, Dictionary userInfo) {
    Ref<Error> error = pf::make<Error>();
    error->domain_ = std::move(domain);
    error->code_ = code;
    error->userInfo_ = std::move(userInfo);
    return error;
}

Ref<Error> Error::make(std::string domain, std::int64_t code, std::string description) {
    return make(std::move(domain), code,
                Dictionary{{Value(ErrorKey::LocalizedDescription), Value(std::move(description))}});
}

std::optional<std::string> Error::stringForKey(std::string_view key) const {
    // A missing key yields nil from the dictionary, and a value that is not a string also gives
    // nullopt.
    if (const std::string* s = userInfo_[key].string()) return *s;
    return std::nullopt;
}

std::string Error::localizedDescription() const {
    if (auto text = stringForKey(ErrorKey::LocalizedDescription)) return *text;
    // With domain "IO", code 5 and no description this gives "The operation couldn’t be completed.
    // (IO error 5.)".
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::optional<std::string> Error::localizedFailureReason() const {
    return stringForKey(ErrorKey::LocalizedFailureReason);
}

std::optional<std::string> Error::localizedRecoverySuggestion() const {
    return stringForKey(ErrorKey::LocalizedRecoverySuggestion);
}

Array Error::localizedRecoveryOptions() const {
    const Array* options = userInfo_[ErrorKey::LocalizedRecoveryOptions].array();
    return options ? *options : Array();
}

Ref<Error> Error::underlyingError() const {
    return userInfo_[ErrorKey::UnderlyingError].objectAs<Error>();
}

bool Error::isEqual(const Object& other) const {
    if (this == &other) return true;
    const auto* error = dynamic_cast<const Error*>(&other);
    return error && error->code_ == code_ && error->domain_ == domain_ && error->userInfo_ == userInfo_;
}

std::size_t Error::hash() const {
    // userInfo is left out of the hash; errors equal under isEqual share domain and code, so they
    // still hash alike.
    return std::hash<std::string>{}(domain_) ^ std::hash<std::int64_t>{}(code_);
}

std::string Error::description() const {
    std::string text = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" +
                       localizedDescription() + "\"";
    if (!userInfo_.empty()) text += " UserInfo=" + userInfo_.description();
    return text;
}

void Error::encodeWithCoder(KeyedArchiver& coder) const {
    Dictionary codable;
    for (const auto& [key, value] : userInfo_) {
        // An entry is dropped whole, for instance a key whose array holds one object without
        // secure coding.
        if (isCodable(key) && isCodable(value)) codable.set(key, value);
    }
    coder.encodeString(domain_, "domain");
    coder.encodeInt64(code_, "code");
    coder.encodeObject(codable, "userInfo");
}

bool Error::initWithCoder(KeyedUnarchiver& coder) {
    domain_ = coder.decodeString("domain");
    code_ = coder.decodeInt64("code");
    // When the decoded value is not a dictionary, userInfo_ keeps its previous contents.
    Value info = coder.decodeObject(userInfoClasses(), "userInfo");
    if (const Dictionary* dictionary = info.dictionary()) userInfo_ = *dictionary;
    // Success is read from the coder, so a failed domain or code decode also fails the error.
    return !coder.hasFailed();
}

}  // namespace pf
