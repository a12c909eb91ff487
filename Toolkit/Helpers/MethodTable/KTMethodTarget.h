#pragma once

#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"

// An object whose class answers to methods called by name (see KTMethodTable). The
// interfaces through which the toolkit calls an owner by name (state machine targets,
// proactor delegates) derive from it virtually, so one object may be all of them at once.
// Thread rule: methodTable() must be safe from any thread (it normally returns a static).
class KTMethodTarget {
public:
    virtual ~KTMethodTarget() = default;

    // The methods of this object's class; an empty table unless the class has one.
    virtual const KTMethodTable& methodTable() const {
        static const KTMethodTable empty;
        return empty;
    }
};
