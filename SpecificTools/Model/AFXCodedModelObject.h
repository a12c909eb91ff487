#pragma once

#include "Platform/Foundation/Object.h"
#include "Toolkit/Helpers/Reflection/KTReflectionBuilder.h"

// The value side of a coded/managed twin pair: the form of a stored object that travels
// between processes. Coded, compared and described through its reflection like
// AFXBaseModelObject. classForCodedInstance() and classForManagedInstance() name the two
// classes of the pair, and both twins answer the same two. A copy is a new instance of
// classForCopiedInstance() (= classForCodedInstance()) set up from this object.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedModelObject : public pf::Object {
    PF_DECLARE_CLASS(AFXCodedModelObject)

public:
    static KTClassReflectionRef makeReflection();
    static KTClassReflectionRef reflection();
    virtual KTClassReflectionRef objectReflection() const;

    // The value class of the pair: the object's own class unless a subclass says otherwise.
    virtual const pf::Class& classForCodedInstance() const { return objectClass(); }
    // The stored class of the pair (its name is also its entity's name); none by default.
    virtual const pf::Class* classForManagedInstance() const { return nullptr; }
    const pf::Class& classForCopiedInstance() const { return classForCodedInstance(); }

    pf::Ref<AFXCodedModelObject> copy() const;
    // Sets every reflected property of this object's class from `prototype` (a managed
    // twin, say); each relationship gets copies of the prototype's related objects, so a
    // managed prototype's related objects arrive as coded objects. False when a value does
    // not fit.
    virtual bool setupWithPrototype(const pf::Object& prototype);

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

protected:
    AFXCodedModelObject() = default;

    // Runs once every reflected property has been decoded (see AFXBaseModelObject).
    virtual bool awakeAfterDecoding(pf::KeyedUnarchiver& coder);
};
