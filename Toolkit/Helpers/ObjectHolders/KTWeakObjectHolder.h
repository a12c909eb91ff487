#pragma once

#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"

// An unowned holder that also offers its object as a weak reference, which becomes null
// when the object goes away. Equality and hash are those of the unowned holder.
// Thread rule: immutable; share it between threads freely.
class KTWeakObjectHolder : public KTUnownedObjectHolder {
    PF_DECLARE_CLASS(KTWeakObjectHolder)

public:
    pf::Ref<pf::Object> weakObject() const { return object(); }

private:
    explicit KTWeakObjectHolder(const pf::Ref<pf::Object>& object) : KTUnownedObjectHolder(object) {}
};
