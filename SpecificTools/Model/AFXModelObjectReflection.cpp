/*
 * Gives model objects value semantics by walking the reflected keys in declaration order and
 * reading each value through valueForKey, so fields outside the reflection never affect equality,
 * hash or description.
 */
#include "SpecificTools/Model/AFXModelObjectReflection.h"

#include <functional>

#include "Platform/Foundation/Object.h"

bool AFXModelObjectReflection::isEqual(const pf::Object& object, const KTClassReflectionRef& reflection,
                                       const pf::Object& other) {
    if (&object == &other) return true;
    // isMemberOfClass needs the exact class, so a subclass instance with equal values is unequal;
    // with no reflection, distinct objects are never equal.
    if (!other.isMemberOfClass(object.objectClass())) return false;
    if (!reflection) return false;
    for (const auto& property : reflection->propertyReflections()) {
        if (!(object.valueForKey(property->key()) == other.valueForKey(property->key()))) return false;
    }
    return true;
}

std::size_t AFXModelObjectReflection::hash(const pf::Object& object, const KTClassReflectionRef& reflection) {
    std::size_t result = std::hash<std::string>{}(object.className());
    if (!reflection) return result;
    for (const auto& property : reflection->propertyReflections()) {
        // With values hashing to a then b, the result is (h(name)*31+a)*31+b, so key order
        // matters.
        result = result * 31 + object.valueForKey(property->key()).hash();
    }
    return result;
}

std::string AFXModelObjectReflection::description(const pf::Object& object, const KTClassReflectionRef& reflection) {
    std::string text = object.pf::Object::description() + " {";
    if (reflection) {
        for (const auto& property : reflection->propertyReflections()) {
            text += property->key() + " = " + object.valueForKey(property->key()).description() + "; ";
        }
    }
    // The text ends in a space only when a key was written, so "; " becomes ";}"; with no keys it
    // stays " {}".
    if (text.back() == ' ') text.pop_back();
    text += "}";
    return text;
}
