/*
 * Reflects a teaser installer's two version forms through accessors rather than raw fields, so
 * reads give the derived values. Also builds installers whose identifier depends on the teaser
 * version as well as the URL.
 */
#include "SpecificTools/Catalogue/AFXCodedTeaserInstallResource.h"

#include "SpecificTools/Catalogue/AFXManagedTeaserInstallResource.h"
#include "SpecificTools/Catalogue/AFXTeaserVersion.h"

// Both keys go through the getter and setter, so a read of either key gives a derived value even
// when only the other form was stored.
KT_DEFINE_REFLECTED_CLASS(AFXCodedTeaserInstallResource, AFXCodedAppResource,
                          p.property("teaserAppVersion", &AFXCodedTeaserInstallResource::teaserAppVersion, &AFXCodedTeaserInstallResource::setTeaserAppVersion);
                          p.property("appVersion", &AFXCodedTeaserInstallResource::appVersion, &AFXCodedTeaserInstallResource::setAppVersion);)

const pf::Class* AFXCodedTeaserInstallResource::classForManagedInstance() const { return &AFXManagedTeaserInstallResource::staticClass(); }

std::optional<std::int64_t> AFXCodedTeaserInstallResource::teaserAppVersion() const { return AFXTeaserOldVersionNumber(appVersion_, teaserAppVersion_); }

std::optional<std::string> AFXCodedTeaserInstallResource::appVersion() const { return AFXTeaserVersionString(appVersion_, teaserAppVersion_); }

pf::Ref<AFXCodedTeaserInstallResource> AFXCodedTeaserInstallResource::resourceWithDownloadURLTeaserAppVersion(const pf::URL& downloadURL, const pf::Object& app,
                                                              std::string teaserAppVersion) {
    // The base factory sets appID, URL, a missing status and a URL-only identifier. The identifier
    // is then replaced, so two teaser versions at one URL become distinct resources under
    // identifier-only equality.
    auto resource = AFXCodedAppResource::resourceWithDownloadURL<AFXCodedTeaserInstallResource>(downloadURL, app);
    resource->identifier_ = AFXResourceIdentifierForURL(downloadURL, teaserAppVersion);
    // Only the string form is stored here; the number stays empty and is derived from the string
    // on read.
    resource->appVersion_ = std::move(teaserAppVersion);
    return resource;
}
