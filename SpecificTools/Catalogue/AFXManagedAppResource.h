#pragma once

#include "SpecificTools/Catalogue/AFXManagedResource.h"

// The stored form of a resource of one application (see AFXCodedAppResource); its "appID"
// is an attribute of each kind's entity.
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedAppResource : public AFXManagedResource {
    PF_DECLARE_CLASS(AFXManagedAppResource)

protected:
    AFXManagedAppResource() = default;
};
