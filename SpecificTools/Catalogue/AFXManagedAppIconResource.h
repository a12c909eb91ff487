#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedAppIconResource (entity "AppIconResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedAppIconResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedAppIconResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::AppIcon; }

protected:
    AFXManagedAppIconResource() = default;
};
