#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"

// An update of the desktop client itself, with the lowest system version it runs on. Kind 6 (see AFXResourceKind); stored as AFXManagedInternalUpdateResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedInternalUpdateResource : public AFXCodedResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedInternalUpdateResource)

public:

    AFXResourceKind kind() const override { return AFXResourceKind::InternalUpdate; }
    const pf::Class* classForManagedInstance() const override;

    const std::optional<std::string>& version() const { return version_; }
    const std::optional<pf::Date>& downloadedDate() const { return downloadedDate_; }
    const std::optional<std::string>& minOSVersion() const { return minOSVersion_; }

private:
    friend class AFXCodedResource;
    AFXCodedInternalUpdateResource() = default;

    std::optional<std::string> version_;
    std::optional<pf::Date> downloadedDate_;
    std::optional<std::string> minOSVersion_;
};
