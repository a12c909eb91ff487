#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/Value.h"
#include "Toolkit/Helpers/Reflection/KTReflectionValueTransformer.h"

namespace pf {
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace pf

// One reflected property of a model class: its key (at once the key-value coding key and
// the coding key), the classes a decoded value may have (a container's class together with
// its element classes), the value that a missing or undecodable value becomes, and an
// optional transformer applied forward when encoding and in reverse when decoding.
// A relationship property holds a set of other model objects; set-up from a prototype hands
// it copies of the prototype's related objects rather than the objects themselves (see
// KTClassReflection::setupPropertiesOfObject). Two property reflections are equal when their
// keys are.
//
// Thread rule: immutable after creation; shared freely between threads.
class KTPropertyReflection {
public:
    KTPropertyReflection(std::string key, pf::ClassSet objectClasses, pf::Value defaultValue = {},
                         KTReflectionValueTransformerRef valueTransformer = nullptr, bool isRelationship = false);

    const std::string& key() const { return key_; }
    const pf::ClassSet& objectClasses() const { return objectClasses_; }
    const pf::Value& defaultValue() const { return defaultValue_; }
    const KTReflectionValueTransformerRef& valueTransformer() const { return valueTransformer_; }
    bool isRelationship() const { return isRelationship_; }

    // The coded form of an in-memory value (the forward transformation, if any).
    pf::Value serializedValue(const pf::Value& value) const;
    // The in-memory form of a coded value (the reverse transformation, if any).
    pf::Value deserializedValue(const pf::Value& value) const;

    // The value under the key, checked against the allowed classes and reverse-transformed;
    // the default value when that gives nil.
    pf::Value decodeValueFromDecoder(pf::KeyedUnarchiver& decoder) const;
    // Encodes the forward-transformed value under the key (nil is encoded as nil).
    void encodeValue(const pf::Value& value, pf::KeyedArchiver& encoder) const;

    bool operator==(const KTPropertyReflection& other) const { return key_ == other.key_; }
    std::size_t hash() const { return std::hash<std::string>{}(key_); }

private:
    std::string key_;
    pf::ClassSet objectClasses_;
    pf::Value defaultValue_;
    KTReflectionValueTransformerRef valueTransformer_;
    bool isRelationship_;
};

using KTPropertyReflectionRef = std::shared_ptr<const KTPropertyReflection>;
