/*
 * Creates teaser instances from a bundle and keeps the version in two stored forms, a string and
 * an older number. Either form is answered from whichever one is stored, through the
 * AFXTeaserVersion helpers. Reflection marks objectForNotification as dependent on appID and URL,
 * so changes to those keys are reported as changes to it.
 */
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"

#include "Platform/Foundation/Format.h"
#include "SpecificTools/Catalogue/AFXTeaserVersion.h"

KT_DEFINE_REFLECTED_CLASS(AFXTeaserAppInstance, AFXAppInstance,
                          p.property("appVersion", &AFXTeaserAppInstance::appVersion, &AFXTeaserAppInstance::setAppVersion);
                          p.property("version", &AFXTeaserAppInstance::version, &AFXTeaserAppInstance::setVersion);
                          p.configureClass([](auto& c) { c.dependentKey("objectForNotification", {"appID", "URL"}); });)

pf::Ref<AFXTeaserAppInstance> AFXTeaserAppInstance::makeWithAppIDURL(std::int64_t appID, const pf::URL& url) {
    // No string version in the Info.plist, or no Info.plist at all, gives null before any instance
    // is made.
    auto version = AFXTeaserAppVersionFromBundleAtURL(url);
    return version ? makeWithAppIDURLVersion(appID, url, std::move(*version)) : nullptr;
}

pf::Ref<AFXTeaserAppInstance> AFXTeaserAppInstance::makeWithAppIDURLVersion(std::int64_t appID, const pf::URL& url,
                                                                              std::string version) {
    auto instance = pf::make<AFXTeaserAppInstance>();
    // Returns null when the base setup returns false. The version is set only when setup succeeds.
    if (!instance->setUpWithAppIDURL(appID, url)) return nullptr;
    instance->version_ = std::move(version);
    return instance;
}

std::optional<std::string> AFXTeaserAppInstance::version() const { return AFXTeaserVersionString(version_, appVersion_); }

std::optional<std::int64_t> AFXTeaserAppInstance::appVersion() const { return AFXTeaserOldVersionNumber(version_, appVersion_); }

std::string AFXTeaserAppInstance::objectForNotification() const {
    // Uses filePath when present, otherwise the URL's path. For example, appID 12 with its bundle
    // at /Applications/X.app gives "12 - /Applications/X.app".
    return pf::format("%lld - %@", static_cast<long long>(appID()), filePath().value_or(URL().path()));
}
