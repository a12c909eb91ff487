#pragma once

#include "SpecificTools/Catalogue/AFXManagedResource.h"

// The stored twin of AFXCodedInternalUpdateResource (entity "InternalUpdateResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedInternalUpdateResource : public AFXManagedResource {
    PF_DECLARE_CLASS(AFXManagedInternalUpdateResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::InternalUpdate; }

protected:
    AFXManagedInternalUpdateResource() = default;
};
