/*
 * Implements the typed reader. Every keyed getter goes through validatedValue with the expected
 * class, and typed() then copies out the matching content, so a missing or mistyped required value
 * yields nothing and, on the first failure, sets lastError_. Key-path reads split the path on
 * dots, validate each intermediate value as a dictionary, and validate the last component against
 * the requested class. The static validatedObjectFromJSON walks paths the same way but keeps no
 * error state. Error texts come from the main bundle's localized strings before the key is
 * formatted into them.
 */
#include "Toolkit/Helpers/JSON/KTJSONParser.h"

#include <vector>

#include "Platform/Foundation/Format.h"
#include "Platform/System/Bundle.h"

PF_DEFINE_CLASS(KTJSONParser, pf::Object)

namespace {

// Empty components are kept: "a..b" gives "a", "", "b", and an empty path gives one empty
// component, so the result is never empty and keys.back() is always valid.
std::vector<std::string_view> keyPathComponents(std::string_view keyPath) {
    std::vector<std::string_view> components;
    for (std::size_t start = 0;;) {
        const std::size_t dot = keyPath.find('.', start);
        // When no dot is left, a count of npos takes the rest of the path.
        components.push_back(keyPath.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return components;
        start = dot + 1;
    }
}

pf::Ref<pf::Error> parserError(std::int64_t code, const char* format, std::string_view key) {
    // The English format text is the lookup string for the localized text; the key is then
    // formatted into the result.
    const std::string localized = pf::Bundle::mainBundle()->localizedString(format, "", "");
    return pf::Error::make(std::string(KTJSONParserErrorDomain), code, pf::format(localized, key));
}

template <class T>
std::optional<T> typed(const pf::Value& value, const T* (pf::Value::*get)() const) {
    // `get` returns null when the value holds another type, which becomes nullopt; otherwise the
    // content is copied out.
    if (const T* content = (value.*get)()) return *content;
    return std::nullopt;
}

}  // namespace

pf::Ref<KTJSONParser> KTJSONParser::make(const pf::Value& json) {
    const pf::Dictionary* dictionary = json.dictionary();
    return dictionary ? pf::make<KTJSONParser>(*dictionary) : nullptr;
}

pf::Value KTJSONParser::validatedValue(const pf::Value& value, std::string_view key, const pf::Class& cls,
                                       bool isOptional) {
    // Optional reads only check the class and never read or write lastError_, even after an
    // earlier failure.
    if (isOptional) return value.isKindOfClass(cls) ? value : pf::Value();
    // After the first failure, required reads return nil without checking, so the first error is
    // the one that stays.
    if (lastError_) return pf::Value();
    // Nil means absent; JSON null is a value and fails the class check as an incorrect type.
    if (value.isNil()) {
        lastError_ = parserError(KTJSONParserErrorMissingValue, "Missing value for key %@", key);
        return pf::Value();
    }
    if (!value.isKindOfClass(cls)) {
        lastError_ = parserError(KTJSONParserErrorIncorrectType, "Incorrect type of value for key %@", key);
        return pf::Value();
    }
    return value;
}

std::optional<pf::Number> KTJSONParser::numberForKey(std::string_view key) {
    return typed(valueForKey(key, pf::Class::number()), &pf::Value::number);
}

std::optional<std::string> KTJSONParser::stringForKey(std::string_view key) {
    return typed(valueForKey(key, pf::Class::string()), &pf::Value::string);
}

std::optional<pf::Dictionary> KTJSONParser::dictionaryForKey(std::string_view key) {
    return typed(valueForKey(key, pf::Class::dictionary()), &pf::Value::dictionary);
}

std::optional<pf::Array> KTJSONParser::arrayForKey(std::string_view key) {
    return typed(valueForKey(key, pf::Class::array()), &pf::Value::array);
}

double KTJSONParser::doubleForKey(std::string_view key) {
    // A nil result from a failed read converts to 0, which is what the tests expect.
    return valueForKey(key, pf::Class::number()).doubleValue();
}

std::int64_t KTJSONParser::integerForKey(std::string_view key) {
    return valueForKey(key, pf::Class::number()).int64Value();
}

std::uint64_t KTJSONParser::unsignedIntegerForKey(std::string_view key) {
    return valueForKey(key, pf::Class::number()).uint64Value();
}

std::optional<pf::URL> KTJSONParser::URLForKey(std::string_view key) {
    // A string that does not parse as a URL gives nullopt from URLFromValue without recording an
    // error.
    return URLFromValue(valueForKey(key, pf::Class::string()));
}

std::optional<pf::Date> KTJSONParser::unixtimeBasedDateForKey(std::string_view key) {
    return dateFromValue(valueForKey(key, pf::Class::number()));
}

std::optional<pf::Number> KTJSONParser::numberForKeyPath(std::string_view keyPath) {
    return typed(objectForKeyPath(keyPath, pf::Class::number()), &pf::Value::number);
}

std::optional<std::string> KTJSONParser::stringForKeyPath(std::string_view keyPath) {
    return typed(objectForKeyPath(keyPath, pf::Class::string()), &pf::Value::string);
}

std::optional<pf::URL> KTJSONParser::URLForKeyPath(std::string_view keyPath) {
    return URLFromValue(objectForKeyPath(keyPath, pf::Class::string()));
}

std::optional<pf::Date> KTJSONParser::unixtimeBasedDateForKeyPath(std::string_view keyPath) {
    return dateFromValue(objectForKeyPath(keyPath, pf::Class::number()));
}

pf::Value KTJSONParser::objectForKeyPath(std::string_view keyPath, const pf::Class& cls, bool isOptional) {
    const std::vector<std::string_view> keys = keyPathComponents(keyPath);
    std::optional<pf::Dictionary> current = jsonDict_;
    // An intermediate failure empties `current` and ends the loop. For "data.attributes.name" over
    // {"data": {"attributes": "flat"}}, "data" passes, "attributes" records IncorrectType naming
    // attributes, and the final required check returns at once because lastError_ is already set.
    for (std::size_t i = 0; i + 1 < keys.size() && current; ++i) {
        current = typed(validatedValue((*current)[keys[i]], keys[i], pf::Class::dictionary(), isOptional),
                        &pf::Value::dictionary);
    }
    // `found` stays nil when the walk stopped early, so an optional read simply yields nil.
    const pf::Value found = current ? (*current)[keys.back()] : pf::Value();
    return validatedValue(found, keys.back(), cls, isOptional);
}

pf::Value KTJSONParser::validatedObjectFromJSON(const pf::Dictionary& json, std::string_view keyPath,
                                                const pf::Class& cls) {
    const std::vector<std::string_view> keys = keyPathComponents(keyPath);
    const pf::Dictionary* current = &json;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        current = (*current)[keys[i]].dictionary();
        // The first intermediate that is missing or not a dictionary ends the walk with nil.
        if (!current) return pf::Value();
    }
    const pf::Value& found = (*current)[keys.back()];
    return found.isKindOfClass(cls) ? found : pf::Value();
}

std::optional<pf::URL> KTJSONParser::URLFromValue(const pf::Value& value) {
    const std::string* text = value.string();
    return text ? pf::URL::fromString(*text) : std::nullopt;
}

std::optional<pf::Date> KTJSONParser::dateFromValue(const pf::Value& value) {
    const pf::Number* seconds = value.number();
    // The number is read as a double, so fractional seconds are kept.
    return seconds ? std::optional<pf::Date>(pf::Date(seconds->doubleValue())) : std::nullopt;
}
