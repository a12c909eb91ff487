#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// A screenshot of an application, as the store's screenshot service names it. Kind 1 (see AFXResourceKind); stored as AFXManagedScreenshotResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedScreenshotResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedScreenshotResource)

public:

    AFXResourceKind kind() const override { return AFXResourceKind::Screenshot; }
    const pf::Class* classForManagedInstance() const override;

    const std::optional<std::string>& screenshotsServiceIdentifier() const { return screenshotsServiceIdentifier_; }

private:
    friend class AFXCodedAppResource;
    AFXCodedScreenshotResource() = default;

    std::optional<std::string> screenshotsServiceIdentifier_;
};
