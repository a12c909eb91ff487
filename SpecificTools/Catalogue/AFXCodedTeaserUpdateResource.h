#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// An update of an application's teaser from one old-form teaser version to another. Kind 3 (see AFXResourceKind); stored as AFXManagedTeaserUpdateResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedTeaserUpdateResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedTeaserUpdateResource)

public:

    AFXResourceKind kind() const override { return AFXResourceKind::TeaserUpdate; }
    const pf::Class* classForManagedInstance() const override;

    const std::int64_t& fromTeaserAppVersion() const { return fromTeaserAppVersion_; }
    const std::int64_t& toTeaserAppVersion() const { return toTeaserAppVersion_; }

private:
    friend class AFXCodedAppResource;
    AFXCodedTeaserUpdateResource() = default;

    std::int64_t fromTeaserAppVersion_ = 0;
    std::int64_t toTeaserAppVersion_ = 0;
};
