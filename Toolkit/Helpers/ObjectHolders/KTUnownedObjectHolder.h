#pragma once

#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"

// A holder that records its object's address without keeping the object alive. Equality
// and hash use the recorded address, so they stay stable after the object has gone away:
// a set of such holders can still be searched (and cleaned up) by identity. object()
// yields null once the object is gone, never a dangling reference.
// Thread rule: immutable; share it between threads freely.
class KTUnownedObjectHolder : public KTObjectHolder {
    PF_DECLARE_CLASS(KTUnownedObjectHolder)

public:
    pf::Ref<pf::Object> object() const override { return object_.lock(); }
    const pf::Object* identity() const override { return address_; }

protected:
    explicit KTUnownedObjectHolder(const pf::Ref<pf::Object>& object)
        : address_(object.get()), object_(object) {}

private:
    const pf::Object* const address_;
    const pf::WeakRef<pf::Object> object_;
};
