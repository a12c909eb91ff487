#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedTeaserInstallResource (entity "TeaserInstallResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedTeaserInstallResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedTeaserInstallResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::TeaserInstall; }

protected:
    AFXManagedTeaserInstallResource() = default;
};
