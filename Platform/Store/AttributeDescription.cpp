/*
 * Brings a value into the attribute's type. Numbers are converted for Integer, Double and Boolean.
 * For the other types, the value passes through unchanged only if it already holds that kind. Nil
 * and null both become a nil Value, and anything else gives nullopt.
 */
#include "Platform/Store/AttributeDescription.h"

namespace pf {

std::optional<Value> AttributeDescription::coerce(Value value) const {
    if (value.isNil() || value.isNull()) return Value();
    switch (type) {
    case AttributeType::Integer:
        if (const Number* n = value.number()) return Value(n->int64Value());
        break;
    case AttributeType::Double:
        if (const Number* n = value.number()) return Value(n->doubleValue());
        break;
    case AttributeType::Boolean:
        if (const Number* n = value.number()) return Value(n->boolValue());
        break;
    case AttributeType::String:
        if (value.string()) return value;
        break;
    case AttributeType::Date:
        if (value.date()) return value;
        break;
    case AttributeType::Data:
        if (value.data()) return value;
        break;
    case AttributeType::UUID:
        if (value.uuid()) return value;
        break;
    case AttributeType::URL:
        if (value.url()) return value;
        break;
    }
    // Reached on a kind mismatch, such as a string for an Integer attribute. Strings are not
    // parsed.
    return std::nullopt;
}

}  // namespace pf
