/*
 * Creates vendor application instances in three ways: from an existing bundle, reading the short
 * version and version from its Info.plist; from explicit version values; or for a path an
 * installation will fill later. The two bundle-based factories go through setUpWithAppIDURL and
 * return null when it fails. The planned-URL factory always returns an instance.
 */
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"

#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"

KT_DEFINE_REFLECTED_CLASS(AFXVendorAppInstance, AFXAppInstance,
                          p.property("appVersionID", &AFXVendorAppInstance::appVersionID_);
                          p.property("appVersion", &AFXVendorAppInstance::appVersion_);)

pf::Ref<AFXVendorAppInstance> AFXVendorAppInstance::makeWithAppIDURL(std::int64_t appID, const pf::URL& url) {
    const auto info = KTInfoDictionaryForBundleAtURL(url);
    if (!info) return nullptr;
    // The short version string becomes appVersionID and the version string becomes appVersion.
    return makeWithAppIDURLAppVersionID(appID, url, KTShortVersionStringFromInfoDictionary(*info),
                                        KTVersionStringFromInfoDictionary(*info));
}

pf::Ref<AFXVendorAppInstance> AFXVendorAppInstance::makeWithAppIDPlannedURL(std::int64_t appID, const pf::URL& fileURL,
                                                                             std::optional<std::string> appVersionID) {
    auto instance = pf::make<AFXVendorAppInstance>();
    instance->setUpWithAppIDPlannedURL(appID, fileURL);
    // appVersion stays nullopt, since no bundle exists yet to read it from.
    instance->appVersionID_ = std::move(appVersionID);
    return instance;
}

pf::Ref<AFXVendorAppInstance> AFXVendorAppInstance::makeWithAppIDURLAppVersionID(std::int64_t appID, const pf::URL& url,
                                                                                  std::optional<std::string> appVersionID,
                                                                                  std::optional<std::string> appVersion) {
    auto instance = pf::make<AFXVendorAppInstance>();
    // Returns null when setup fails. Both versions are set only when setup succeeds.
    if (!instance->setUpWithAppIDURL(appID, url)) return nullptr;
    instance->appVersionID_ = std::move(appVersionID);
    instance->appVersion_ = std::move(appVersion);
    return instance;
}
