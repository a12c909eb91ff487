#pragma once

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Reflection/KTReflectionBuilder.h"

// The base of immutable model values. A subclass declares its properties once, with
// KT_DECLARE_REFLECTED_CLASS / KT_DEFINE_REFLECTED_CLASS; secure coding, equality, hash and
// description all walk that reflection, so no class writes its own coding:
//   class AFXEndpoint : public AFXBaseModelObject {
//       KT_DECLARE_REFLECTED_CLASS(AFXEndpoint)
//       ...
//   };
//   KT_DEFINE_REFLECTED_CLASS(AFXEndpoint, AFXBaseModelObject, p.property("url", &AFXEndpoint::url_);)
// Two model objects are equal when they are of the same class and their reflected values
// are equal. Copying returns the same object.
//
// Thread rule: immutable once made; shared freely between threads.
class AFXBaseModelObject : public pf::Object {
    PF_DECLARE_CLASS(AFXBaseModelObject)

public:
    // The root of every model reflection: empty.
    static KTClassReflectionRef makeReflection();
    static KTClassReflectionRef reflection();
    // The reflection of the object's own class.
    virtual KTClassReflectionRef objectReflection() const;

    // An immutable value is its own copy.
    virtual pf::Ref<AFXBaseModelObject> copy() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

protected:
    AFXBaseModelObject() = default;

    // Runs once every reflected property has been decoded, so a class whose initialiser
    // sets up queues or observers of its properties can finish them for the decoded values
    // (its constructor ran before they were set). False fails the decoding.
    virtual bool awakeAfterDecoding(pf::KeyedUnarchiver& coder);
};
