/*
 * Implements the coded side of a model pair by sending copying, equality, hashing, description and
 * keyed coding through one reflection per class. copy() makes a fresh instance of
 * classForCopiedInstance() and fills it through setupWithPrototype. That mapper copies each
 * related coded object and turns each related managed object into its coded copy, while other
 * related values pass through unchanged. Decoding sets the reflected properties first and only
 * then calls awakeAfterDecoding, so a subclass hook sees a fully populated object.
 */
#include "SpecificTools/Model/AFXCodedModelObject.h"

#include "Platform/Foundation/KeyedUnarchiver.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"
#include "SpecificTools/Model/AFXModelObjectReflection.h"

// Registers the class as supporting secure coding, which AFXModelObjectTests checks through
// supportsSecureCoding().
PF_DEFINE_CLASS(AFXCodedModelObject, pf::Object, c.secureCoding();)

KTClassReflectionRef AFXCodedModelObject::makeReflection() { return std::make_shared<const KTClassReflection>(); }

KTClassReflectionRef AFXCodedModelObject::reflection() {
    // Built once per process by a function-local static: the registry is asked for this class's
    // reflection, with makeReflection as the builder, and every later call returns the same
    // reference.
    static const KTClassReflectionRef cached =
        KTReflectionRegistry::reflectionForClass(staticClass(), &AFXCodedModelObject::makeReflection);
    return cached;
}

KTClassReflectionRef AFXCodedModelObject::objectReflection() const { return reflection(); }

pf::Ref<AFXCodedModelObject> AFXCodedModelObject::copy() const {
    // The instance is made from a class object, so a subclass that overrides classForCodedInstance
    // gets copies of that class; a class whose instance is not an AFXCodedModelObject trips the
    // assert.
    auto copy = std::dynamic_pointer_cast<AFXCodedModelObject>(classForCopiedInstance().makeInstance());
    KT_ASSERT(copy != nullptr, "%s cannot make a copy of class %s", className().c_str(),
              classForCopiedInstance().name().c_str());
    // The fit result is dropped, so the copy is returned even when some value did not fit.
    copy->setupWithPrototype(*this);
    return copy;
}

bool AFXCodedModelObject::setupWithPrototype(const pf::Object& prototype) {
    // With no reflection nothing is set and the result is true.
    const auto reflection = objectReflection();
    // Related objects arrive as copies: coded objects from a managed prototype's.
    return !reflection || reflection->setupPropertiesOfObject(*this, prototype, [](const pf::Ref<pf::Object>& related) {
        if (auto coded = std::dynamic_pointer_cast<AFXCodedModelObject>(related)) return pf::Ref<pf::Object>(coded->copy());
        if (auto managed = std::dynamic_pointer_cast<AFXManagedModelObject>(related)) {
            return pf::Ref<pf::Object>(managed->copy());
        }
        return related;
    });
}

bool AFXCodedModelObject::isEqual(const pf::Object& other) const {
    return AFXModelObjectReflection::isEqual(*this, objectReflection(), other);
}

std::size_t AFXCodedModelObject::hash() const { return AFXModelObjectReflection::hash(*this, objectReflection()); }

std::string AFXCodedModelObject::description() const {
    return AFXModelObjectReflection::description(*this, objectReflection());
}

void AFXCodedModelObject::encodeWithCoder(pf::KeyedArchiver& coder) const {
    if (const auto reflection = objectReflection()) reflection->encodeObject(*this, coder);
}

// A failed property decode returns false before the hook runs; with no reflection the hook still
// runs on an object with no decoded properties.
bool AFXCodedModelObject::initWithCoder(pf::KeyedUnarchiver& coder) {
    const auto reflection = objectReflection();
    if (reflection && !reflection->decodeObject(*this, coder)) return false;
    return awakeAfterDecoding(coder);
}

bool AFXCodedModelObject::awakeAfterDecoding(pf::KeyedUnarchiver&) { return true; }
