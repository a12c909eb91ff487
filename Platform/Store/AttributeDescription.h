#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Value.h"

namespace pf {

// The kinds of value an attribute holds. Every attribute may also be nil.
enum class AttributeType : std::uint8_t { Integer, Double, Boolean, String, Date, Data, UUID, URL };

// One attribute of an entity: its name, type and the value new objects start with.
// An immutable value; any thread may read it.
struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Integer;
    Value defaultValue;

    // The value in the attribute's canonical form (integers as int64, booleans as bool,
    // doubles as double), nil as nil; nullopt when the value does not fit the type.
    std::optional<Value> coerce(Value value) const;
};

}  // namespace pf
