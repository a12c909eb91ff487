#pragma once

#include "SpecificTools/Catalogue/AFXAppInstance.h"

// An installed copy of the vendor's application, with its bundle's short version
// (appVersionID) and version (appVersion).
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXVendorAppInstance : public AFXAppInstance {
    KT_DECLARE_REFLECTED_CLASS(AFXVendorAppInstance)

public:
    // The bundle at `url`; null when it has no Info.plist or nothing is there.
    static pf::Ref<AFXVendorAppInstance> makeWithAppIDURL(std::int64_t appID, const pf::URL& url);
    // The copy an installation is putting at `fileURL`: it exists once the installation is done.
    static pf::Ref<AFXVendorAppInstance> makeWithAppIDPlannedURL(std::int64_t appID, const pf::URL& fileURL,
                                                                 std::optional<std::string> appVersionID);
    static pf::Ref<AFXVendorAppInstance> makeWithAppIDURLAppVersionID(std::int64_t appID, const pf::URL& url,
                                                                      std::optional<std::string> appVersionID,
                                                                      std::optional<std::string> appVersion);

    AFXAppInstanceKind kind() const override { return AFXAppInstanceKind::Vendor; }
    const std::optional<std::string>& appVersionID() const { return appVersionID_; }
    const std::optional<std::string>& appVersion() const { return appVersion_; }

private:
    AFXVendorAppInstance() = default;
    std::optional<std::string> appVersionID_;
    std::optional<std::string> appVersion_;
};
