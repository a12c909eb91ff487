#pragma once

#include <cstddef>
#include <string>

#include "Platform/Foundation/Object.h"

class KTStrongObjectHolder;
class KTUnownedObjectHolder;
class KTWeakObjectHolder;

// Holds an object so that holders can be kept in sets and tables and compared by the
// identity of what they hold: two holders are equal when they hold the same object (the
// same address), and a holder's hash is that address. Abstract: make holders with the
// three class operations. A copy of a holder is the holder itself (holders are immutable).
// Thread rule: immutable; share holders between threads freely.
class KTObjectHolder : public pf::Object {
    PF_DECLARE_CLASS(KTObjectHolder)

public:
    // The object must not be null ("Invalid parameter not satisfying: object").
    static pf::Ref<KTStrongObjectHolder> strongHolderOfObject(const pf::Ref<pf::Object>& object);
    static pf::Ref<KTWeakObjectHolder> weakHolderForObject(const pf::Ref<pf::Object>& object);
    static pf::Ref<KTUnownedObjectHolder> unownedHolderForObject(const pf::Ref<pf::Object>& object);

    // The held object; null once an object that the holder does not own has gone away.
    virtual pf::Ref<pf::Object> object() const = 0;
    // The address of the held object, which identifies it (also after it has gone away).
    virtual const pf::Object* identity() const = 0;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

protected:
    KTObjectHolder() = default;
};
