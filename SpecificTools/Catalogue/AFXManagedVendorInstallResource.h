#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedVendorInstallResource (entity "VendorInstallResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedVendorInstallResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedVendorInstallResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::VendorInstall; }

protected:
    AFXManagedVendorInstallResource() = default;
};
