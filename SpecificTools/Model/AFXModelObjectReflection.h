#pragma once

#include <cstddef>
#include <string>

#include "Toolkit/Helpers/Reflection/KTClassReflection.h"

namespace pf {
class Object;
}  // namespace pf

// Equality, hash and description of model objects, all over their reflected properties,
// shared by the model bases.
//
// Thread rule: stateless; the objects passed in follow their own thread rules.
class AFXModelObjectReflection {
public:
    // Same class and equal values under every reflected key.
    static bool isEqual(const pf::Object& object, const KTClassReflectionRef& reflection, const pf::Object& other);
    // Combines the class name and the hashes of the reflected values.
    static std::size_t hash(const pf::Object& object, const KTClassReflectionRef& reflection);
    // "<ClassName: 0x…> {key = value; …}" with the reflected keys in declaration order.
    static std::string description(const pf::Object& object, const KTClassReflectionRef& reflection);
};
