#pragma once

#include <algorithm>
#include <compare>
#include <cstring>
#include <optional>

#include "Platform/Store/EntityDescription.h"
#include "Platform/Store/Predicate.h"

namespace pf::detail {

// Evaluates predicates and sort orders on attribute values in memory with the results the
// store's SQL gives (SQLite's rules: NULL comparisons are unknown, AND/OR/NOT follow
// three-valued logic, text and blobs compare by bytes, NULL sorts first), so that objects
// a context has not saved yet are fetched exactly as if they had been. Pure functions.

// Orders two non-nil values of one attribute type: negative, zero or positive.
inline int compareAttributeValues(AttributeType type, const Value& a, const Value& b) {
    auto sign = [](auto ordering) { return ordering < 0 ? -1 : ordering > 0 ? 1 : 0; };
    auto bytes = [&](std::string_view x, std::string_view y) { return sign(x.compare(y)); };
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Double:
    case AttributeType::Boolean: {
        const std::partial_ordering order = a.number()->compare(*b.number());
        return order == std::partial_ordering::less ? -1 : order == std::partial_ordering::greater ? 1 : 0;
    }
    case AttributeType::String: return bytes(*a.string(), *b.string());
    case AttributeType::Date: return sign(a.date()->timeIntervalSince1970() <=> b.date()->timeIntervalSince1970());
    case AttributeType::Data: return bytes(a.data()->stringView(), b.data()->stringView());
    case AttributeType::UUID: return bytes(a.uuid()->string(), b.uuid()->string());
    case AttributeType::URL: return bytes(a.url()->absoluteString(), b.url()->absoluteString());
    }
    return 0;
}

// Nil before everything, as SQLite sorts NULL.
inline int compareForSorting(AttributeType type, const Value& a, const Value& b) {
    if (a.isNil() || b.isNil()) return a.isNil() == b.isNil() ? 0 : a.isNil() ? -1 : 1;
    return compareAttributeValues(type, a, b);
}

// The predicate's value in the form it is compared in (numbers stay as they are for
// numeric attributes); nullopt when it does not fit, which the store refuses before.
inline std::optional<Value> comparable(const AttributeDescription& attribute, const Value& value) {
    if (value.isNull()) return Value();
    if (value.number() && (attribute.type == AttributeType::Integer || attribute.type == AttributeType::Double ||
                           attribute.type == AttributeType::Boolean))
        return value;
    return attribute.coerce(value);
}

// True, false, or nullopt for SQL's unknown. `valueOf` gives an attribute's value by index.
template <class ValueOf>
std::optional<bool> evaluate(const Predicate& predicate, const EntityDescription& entity, const ValueOf& valueOf) {
    switch (predicate.kind()) {
    case Predicate::Kind::True: return true;
    case Predicate::Kind::Not: {
        std::optional<bool> operand = evaluate(predicate.operands()[0], entity, valueOf);
        return operand ? std::optional<bool>(!*operand) : std::nullopt;
    }
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        const bool isAnd = predicate.kind() == Predicate::Kind::And;
        std::optional<bool> a = evaluate(predicate.operands()[0], entity, valueOf);
        std::optional<bool> b = evaluate(predicate.operands()[1], entity, valueOf);
        // AND is decided by a false side, OR by a true one, whatever the other side is.
        if ((a && *a != isAnd) || (b && *b != isAnd)) return !isAnd;
        if (!a || !b) return std::nullopt;
        return isAnd;
    }
    case Predicate::Kind::In: {
        const std::size_t index = *entity.attributeIndex(predicate.keyName());
        const AttributeDescription& attribute = entity.attributes()[index];
        const Value& current = valueOf(index);
        bool hasMembers = false, matchesNil = false;
        for (const Value& member : *predicate.value().array()) {
            std::optional<Value> candidate = comparable(attribute, member);
            if (!candidate) return false;
            if (candidate->isNil()) {
                matchesNil = true;
                continue;
            }
            hasMembers = true;
            if (!current.isNil() && compareAttributeValues(attribute.type, current, *candidate) == 0) return true;
        }
        if (current.isNil()) {
            if (matchesNil) return true;
            return hasMembers ? std::nullopt : std::optional<bool>(false);
        }
        return false;
    }
    case Predicate::Kind::Comparison: {
        const std::size_t index = *entity.attributeIndex(predicate.keyName());
        const AttributeDescription& attribute = entity.attributes()[index];
        const Value& current = valueOf(index);
        std::optional<Value> value = comparable(attribute, predicate.value());
        if (!value) return false;
        const Predicate::Operator op = predicate.comparisonOperator();
        if (op == Predicate::Operator::Equal && value->isNil()) return current.isNil();
        if (op == Predicate::Operator::NotEqual) {
            if (value->isNil() || current.isNil()) return value->isNil() != current.isNil();
            return compareAttributeValues(attribute.type, current, *value) != 0;
        }
        if (current.isNil() || value->isNil()) return std::nullopt;
        const int order = compareAttributeValues(attribute.type, current, *value);
        switch (op) {
        case Predicate::Operator::Equal: return order == 0;
        case Predicate::Operator::Less: return order < 0;
        case Predicate::Operator::LessOrEqual: return order <= 0;
        case Predicate::Operator::Greater: return order > 0;
        case Predicate::Operator::GreaterOrEqual: return order >= 0;
        case Predicate::Operator::NotEqual: break;
        }
        return false;
    }
    }
    return false;
}

}  // namespace pf::detail
