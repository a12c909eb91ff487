/*
 * Implements the base model object by delegating to each class's reflection. Equality, hash and
 * description go through AFXModelObjectReflection, and coding goes through the reflection's encode
 * and decode. Decoding sets the reflected properties first and then calls awakeAfterDecoding, so
 * subclasses see finished values.
 */
#include "SpecificTools/Model/AFXBaseModelObject.h"

#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Model/AFXModelObjectReflection.h"

PF_DEFINE_CLASS(AFXBaseModelObject, pf::Object, c.secureCoding(); c.abstract();)

KTClassReflectionRef AFXBaseModelObject::makeReflection() { return std::make_shared<const KTClassReflection>(); }

KTClassReflectionRef AFXBaseModelObject::reflection() {
    // The function-local static looks up the registry once per process, and C++ makes its
    // initialisation thread-safe.
    static const KTClassReflectionRef cached =
        KTReflectionRegistry::reflectionForClass(staticClass(), &AFXBaseModelObject::makeReflection);
    return cached;
}

KTClassReflectionRef AFXBaseModelObject::objectReflection() const { return reflection(); }

pf::Ref<AFXBaseModelObject> AFXBaseModelObject::copy() const {
    // Returns this same object with const cast away; no new instance is made.
    return std::static_pointer_cast<AFXBaseModelObject>(std::const_pointer_cast<pf::Object>(shared_from_this()));
}

bool AFXBaseModelObject::isEqual(const pf::Object& other) const {
    return AFXModelObjectReflection::isEqual(*this, objectReflection(), other);
}

std::size_t AFXBaseModelObject::hash() const { return AFXModelObjectReflection::hash(*this, objectReflection()); }

std::string AFXBaseModelObject::description() const {
    return AFXModelObjectReflection::description(*this, objectReflection());
}

void AFXBaseModelObject::encodeWithCoder(pf::KeyedArchiver& coder) const {
    // A class with no reflection encodes nothing.
    if (const auto reflection = objectReflection()) reflection->encodeObject(*this, coder);
}

bool AFXBaseModelObject::initWithCoder(pf::KeyedUnarchiver& coder) {
    const auto reflection = objectReflection();
    // With no reflection, decoding skips straight to awakeAfterDecoding; a failed decode returns
    // false without calling it.
    if (reflection && !reflection->decodeObject(*this, coder)) return false;
    return awakeAfterDecoding(coder);
}

bool AFXBaseModelObject::awakeAfterDecoding(pf::KeyedUnarchiver&) { return true; }
