#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedTeaserUpdateResource (entity "TeaserUpdateResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedTeaserUpdateResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedTeaserUpdateResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::TeaserUpdate; }

protected:
    AFXManagedTeaserUpdateResource() = default;
};
