#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Date.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"

// The installer of an application's teaser, for one teaser version. Kind 2 (see AFXResourceKind); stored as AFXManagedTeaserInstallResource.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedTeaserInstallResource : public AFXCodedAppResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedTeaserInstallResource)

public:
    // The installer of teaser version `teaserAppVersion` ("0.5"), identified by the SHA-1 of
    // the URL followed by the version.
    static pf::Ref<AFXCodedTeaserInstallResource> resourceWithDownloadURLTeaserAppVersion(const pf::URL& downloadURL, const pf::Object& app,
                                                               std::string teaserAppVersion);

    AFXResourceKind kind() const override { return AFXResourceKind::TeaserInstall; }
    const pf::Class* classForManagedInstance() const override;

    // The stored old-form number, else one made from the stored version string, else 0.
    std::optional<std::int64_t> teaserAppVersion() const;
    void setTeaserAppVersion(std::optional<std::int64_t> version) { changeValueForKey("teaserAppVersion", teaserAppVersion_, version); }
    // The stored version string, else one made from the stored number, else "0.0".
    std::optional<std::string> appVersion() const;
    void setAppVersion(std::optional<std::string> version) { changeValueForKey("appVersion", appVersion_, std::move(version)); }

private:
    friend class AFXCodedAppResource;
    AFXCodedTeaserInstallResource() = default;

    std::optional<std::int64_t> teaserAppVersion_;
    std::optional<std::string> appVersion_;
};
