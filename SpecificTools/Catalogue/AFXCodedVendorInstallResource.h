#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// The vendor's installer of one version of an application. Kind 4 (see AFXResourceKind); stored as AFXManagedVendorInstallResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedVendorInstallResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedVendorInstallResource)

public:
    // The installer of the version `appVersionID`, identified by the SHA-1 of the URL
    // followed by the version identifier.
    static pf::Ref<AFXCodedVendorInstallResource> resourceWithDownloadURLAppVersionID(const pf::URL& downloadURL, const pf::Object& app,
                                                           std::string appVersionID);

    AFXResourceKind kind() const override { return AFXResourceKind::VendorInstall; }
    const pf::Class* classForManagedInstance() const override;

    const std::optional<std::string>& appVersionID() const { return appVersionID_; }

private:
    friend class AFXCodedAppResource;
    AFXCodedVendorInstallResource() = default;

    std::optional<std::string> appVersionID_;
};
