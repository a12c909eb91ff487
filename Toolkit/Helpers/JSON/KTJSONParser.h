#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

inline constexpr std::string_view KTJSONParserErrorDomain = "com.brevik.KTJSONParserErrorDomain";
inline constexpr std::int64_t KTJSONParserErrorMissingValue = -1000;
inline constexpr std::int64_t KTJSONParserErrorIncorrectType = -1001;

// A typed, validating reader over a decoded JSON object (see KTJSONObjectWithText). Read
// every field with the typed getters, then check lastError() once: the first failed
// required read records an error naming the key ("Missing value for key %@", "Incorrect
// type of value for key %@"), and from then on required reads yield nothing. Optional
// reads never touch lastError(). JSON null is present but of no expected type.
// Key paths separate the keys of nested objects with ".".
// Thread rule: not synchronised; a parser belongs to one thread at a time.
class KTJSONParser : public pf::Object {
    PF_DECLARE_CLASS(KTJSONParser)

public:
    // A parser over a dictionary; null for anything else (nil included).
    static pf::Ref<KTJSONParser> make(const pf::Value& json);

    const pf::Dictionary& jsonDict() const { return jsonDict_; }
    const pf::Ref<pf::Error>& lastError() const { return lastError_; }

    std::optional<pf::Number> numberForKey(std::string_view key);
    std::optional<std::string> stringForKey(std::string_view key);
    std::optional<pf::Dictionary> dictionaryForKey(std::string_view key);
    std::optional<pf::Array> arrayForKey(std::string_view key);
    // 0 when the value is missing or of another type.
    double doubleForKey(std::string_view key);
    std::int64_t integerForKey(std::string_view key);
    std::uint64_t unsignedIntegerForKey(std::string_view key);
    // Nothing also when the string is no valid URL (without recording an error).
    std::optional<pf::URL> URLForKey(std::string_view key);
    // Seconds since 1970-01-01 00:00 UTC, fractions allowed.
    std::optional<pf::Date> unixtimeBasedDateForKey(std::string_view key);

    std::optional<pf::Number> numberForKeyPath(std::string_view keyPath);
    std::optional<std::string> stringForKeyPath(std::string_view keyPath);
    std::optional<pf::URL> URLForKeyPath(std::string_view keyPath);
    std::optional<pf::Date> unixtimeBasedDateForKeyPath(std::string_view keyPath);
    // The value at the key path if it is of the class; intermediate values must be objects.
    pf::Value objectForKeyPath(std::string_view keyPath, const pf::Class& cls, bool isOptional = false);

    // The value if it is of the class. A required read records the first failure: a
    // missing (nil) value or one of another class.
    pf::Value validatedValue(const pf::Value& value, std::string_view key, const pf::Class& cls,
                             bool isOptional = false);

    // Reads a key path from any dictionary without a parser and without errors.
    static pf::Value validatedObjectFromJSON(const pf::Dictionary& json, std::string_view keyPath,
                                             const pf::Class& cls);

private:
    explicit KTJSONParser(pf::Dictionary json) : jsonDict_(std::move(json)) {}
    pf::Value valueForKey(std::string_view key, const pf::Class& cls) { return validatedValue(jsonDict_[key], key, cls); }
    static std::optional<pf::URL> URLFromValue(const pf::Value& value);
    static std::optional<pf::Date> dateFromValue(const pf::Value& value);

    const pf::Dictionary jsonDict_;
    pf::Ref<pf::Error> lastError_;
};
