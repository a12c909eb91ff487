#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// The vendor's update of an application from one version to another. Kind 5 (see AFXResourceKind); stored as AFXManagedVendorUpdateResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedVendorUpdateResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedVendorUpdateResource)

public:

    AFXResourceKind kind() const override { return AFXResourceKind::VendorUpdate; }
    const pf::Class* classForManagedInstance() const override;

    const std::optional<std::string>& fromAppVersionID() const { return fromAppVersionID_; }
    const std::optional<std::string>& toAppVersionID() const { return toAppVersionID_; }

private:
    friend class AFXCodedAppResource;
    AFXCodedVendorUpdateResource() = default;

    std::optional<std::string> fromAppVersionID_;
    std::optional<std::string> toAppVersionID_;
};
