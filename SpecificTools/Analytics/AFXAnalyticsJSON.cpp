/*
 * Converts a dictionary of pf::Value items recursively into nlohmann::json and prints it
 * compactly. Any part without a JSON form makes the whole conversion give nullopt rather than a
 * partial text.
 */
#include "SpecificTools/Analytics/AFXAnalyticsJSON.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Value.h"

namespace {

std::optional<nlohmann::json> toJSON(const pf::Value& value, int depth) {
    // Nesting deeper than 32 levels below the payload fails the whole conversion.
    if (depth > 32) return std::nullopt;
    switch (value.kind()) {
        case pf::Value::Kind::Null:
            return nlohmann::json(nullptr);
        case pf::Value::Kind::String:
            return nlohmann::json(*value.string());
        case pf::Value::Kind::Number: {
            const pf::Number& number = *value.number();
            // Booleans are tested first so they print as true or false. Unsigned integers stay
            // unsigned, so values above the int64 range do not turn negative.
            if (number.isBool()) return nlohmann::json(number.boolValue());
            if (!number.isInteger()) return nlohmann::json(number.doubleValue());
            if (number.kind() == pf::Number::Kind::UInt) return nlohmann::json(number.uint64Value());
            return nlohmann::json(number.int64Value());
        }
        case pf::Value::Kind::Array: {
            nlohmann::json list = nlohmann::json::array();
            for (const pf::Value& element : *value.array()) {
                auto converted = toJSON(element, depth + 1);
                if (!converted) return std::nullopt;
                list.push_back(std::move(*converted));
            }
            return list;
        }
        case pf::Value::Kind::Dictionary: {
            nlohmann::json object = nlohmann::json::object();
            for (const auto& [key, element] : *value.dictionary()) {
                auto converted = toJSON(element, depth + 1);
                // A key that is not a string fails the whole dictionary, and with it the payload.
                if (!key.string() || !converted) return std::nullopt;
                object[*key.string()] = std::move(*converted);
            }
            return object;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> AFXAnalyticsJSONText(const pf::Dictionary& payload) {
    auto json = toJSON(pf::Value(payload), 0);
    if (!json) return std::nullopt;
    // Compact output with no indent. Invalid UTF-8 in a string is replaced instead of making dump
    // throw.
    return json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
