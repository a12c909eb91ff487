#pragma once

#include "SpecificTools/Catalogue/AFXManagedAppResource.h"

// The stored twin of AFXCodedScreenshotResource (entity "ScreenshotResource").
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedScreenshotResource : public AFXManagedAppResource {
    PF_DECLARE_CLASS(AFXManagedScreenshotResource)

public:
    const pf::Class& classForCodedInstance() const override;
    AFXResourceKind kind() const override { return AFXResourceKind::Screenshot; }

protected:
    AFXManagedScreenshotResource() = default;
};
