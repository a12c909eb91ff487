#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/RunningApplication.h"
#include "SpecificTools/Catalogue/AFXQuorixBundleID.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// A snapshot of a running application: who it is, where its bundle is and its process.
// Equal to another snapshot of the same process (identifier and bundle identifier).
// The derived values (name, store bundle identifier, the name and icon to show at sign-in)
// are worked out on first use and kept.
//
// Thread rule: owned by one queue at a time once its derived values are read (they are
// cached unsynchronised); the coded values never change.
class AFXRunningApplication : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXRunningApplication)

public:
    static pf::Ref<AFXRunningApplication> makeFromRunningApplication(const pf::RunningApplication& running);

    const std::optional<std::string>& localizedName() const { return localizedName_; }
    const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
    const pf::URL& bundleURL() const { return bundleURL_; }
    const std::optional<std::string>& version() const { return version_; }
    const std::optional<std::string>& build() const { return build_; }
    pid_t processIdentifier() const { return processIdentifier_; }

    // The bundle's name from its Info.plist, else the localized name.
    const std::string& name() const;
    // The bundle's icon file; empty when it has none.
    std::string iconPath() const;
    // The store identifier of the bundle identifier; null when it is none.
    const pf::Ref<AFXQuorixBundleID>& quorixBundleID() const;
    // For a derived or teaser store identifier, the name of the installed base application
    // (without its extension) found in `registry`; the localized name otherwise.
    std::string localizedNameForSignIn(pf::ApplicationRegistry& registry) const;
    // The icon of the base application for a derived or teaser identifier, this bundle's for a
    // base one; nullopt without a store identifier or an icon.
    std::optional<std::string> iconPathForSignIn(pf::ApplicationRegistry& registry) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    AFXRunningApplication() = default;

    std::optional<std::string> localizedName_;
    std::optional<std::string> bundleIdentifier_;
    pf::URL bundleURL_;
    std::optional<std::string> version_;
    std::optional<std::string> build_;
    std::int32_t processIdentifier_ = 0;

    mutable std::optional<std::string> name_;
    mutable std::optional<pf::Ref<AFXQuorixBundleID>> quorixBundleID_;
};
