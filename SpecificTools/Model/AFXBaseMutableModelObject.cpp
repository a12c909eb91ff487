/*
 * Mutable model objects copy by making a fresh instance of classForCopiedInstance and filling it
 * from this object through the reflection, unlike the immutable base, which returns itself.
 */
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

KT_DEFINE_REFLECTED_CLASS(AFXBaseMutableModelObject, AFXBaseModelObject, p.configureClass([](auto& cls) { cls.abstract(); });)

pf::Ref<AFXBaseModelObject> AFXBaseMutableModelObject::copy() const {
    auto copy = std::dynamic_pointer_cast<AFXBaseMutableModelObject>(classForCopiedInstance().makeInstance());
    KT_ASSERT(copy != nullptr, "%s cannot make a copy of class %s", className().c_str(),
              classForCopiedInstance().name().c_str());
    copy->setupWithPrototype(*this);
    return copy;
}

bool AFXBaseMutableModelObject::setupWithPrototype(const pf::Object& prototype) {
    const auto reflection = objectReflection();
    // A class with no reflection counts as set up.
    return !reflection || reflection->setupPropertiesOfObject(*this, prototype);
}
