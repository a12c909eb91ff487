#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedVendorUpdateResource (entity "VendorUpdateResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedVendorUpdateResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedVendorUpdateResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::VendorUpdate; }

protected:
    AFXManagedVendorUpdateResource() = default;
};
