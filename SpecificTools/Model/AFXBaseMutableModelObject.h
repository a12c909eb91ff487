#pragma once

#include "SpecificTools/Model/AFXBaseModelObject.h"

// The base of mutable model objects: coded, compared and described like
// AFXBaseModelObject, but a copy is a new instance of classForCopiedInstance() whose
// reflected properties are set from this one (the values are shared, not deep-copied).
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXBaseMutableModelObject : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXBaseMutableModelObject)

public:
    // A new T whose reflected properties are those of `prototype`.
    template <class T>
    static pf::Ref<T> makeWithPrototype(const pf::Object& prototype) {
        auto object = pf::make<T>();
        object->setupWithPrototype(prototype);
        return object;
    }

    // The class a copy is made of; the object's own class unless a subclass says otherwise.
    virtual const pf::Class& classForCopiedInstance() const { return objectClass(); }
    pf::Ref<AFXBaseModelObject> copy() const override;

    // Sets every reflected property of this object's class from `prototype`, which may be
    // of another class answering the same keys. False when a value does not fit.
    bool setupWithPrototype(const pf::Object& prototype);

protected:
    AFXBaseMutableModelObject() = default;
};
