#pragma once

#include "SpecificTools/Catalogue/AFXAppInstance.h"

// An installed teaser: the store's stand-in bundle for an application until the vendor's
// application takes its place. Its version is "AFXTeaserInternalVersion" of its Info.plist
// (a string; formerly a number, still answered as appVersion).
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXTeaserAppInstance : public AFXAppInstance {
    KT_DECLARE_REFLECTED_CLASS(AFXTeaserAppInstance)

public:
    // The teaser bundle at `url`; null when its Info.plist has no string version or nothing is there.
    static pf::Ref<AFXTeaserAppInstance> makeWithAppIDURL(std::int64_t appID, const pf::URL& url);
    static pf::Ref<AFXTeaserAppInstance> makeWithAppIDURLVersion(std::int64_t appID, const pf::URL& url, std::string version);

    AFXAppInstanceKind kind() const override { return AFXAppInstanceKind::Teaser; }

    // The stored string, else one made from the old number, else "0.0".
    std::optional<std::string> version() const;
    void setVersion(std::optional<std::string> version) { changeValueForKey("version", version_, std::move(version)); }
    // The stored old number, else one made from the string, else 0.
    std::optional<std::int64_t> appVersion() const;
    void setAppVersion(std::optional<std::int64_t> version) { changeValueForKey("appVersion", appVersion_, version); }

    // "<appID> - <bundle path>", the filter of this teaser's notifications.
    std::string objectForNotification() const;

private:
    AFXTeaserAppInstance() = default;
    std::optional<std::int64_t> appVersion_;
    std::optional<std::string> version_;
};
