#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// The icon of an application. Kind 7 (see AFXResourceKind); stored as AFXManagedAppIconResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedAppIconResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedAppIconResource)

public:

    AFXResourceKind kind() const override { return AFXResourceKind::AppIcon; }
    const pf::Class* classForManagedInstance() const override;


private:
    friend class AFXCodedAppResource;
    AFXCodedAppIconResource() = default;

};
