#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

// One deployment of the store as this machine uses it: its ID, its endpoints manifest and
// the local folders for its apps, teasers, databases and resources. Observers of "name"
// hear changes of the manifest's name. Equal to another environment with an equal ID.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXEnvironment : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXEnvironment)

public:
    static pf::Ref<AFXEnvironment> make(pf::Ref<AFXEnvironmentID> identifier, pf::Ref<AFXEndpointsManifest> manifest);

    const pf::Ref<AFXEnvironmentID>& identifier() const { return identifier_; }
    const pf::Ref<AFXEndpointsManifest>& endpointsManifest() const { return manifest_; }
    const pf::URL& URLForAppsDirectory() const { return apps_; }
    const pf::URL& URLForTeasersDirectory() const { return teasers_; }
    const pf::URL& URLForPersistentDirectory() const { return persistent_; }
    const pf::URL& URLForResourcesDirectory() const { return resources_; }
    void setURLForAppsDirectory(pf::URL url) { changeValueForKey("URLForAppsDirectory", apps_, std::move(url)); }
    void setURLForTeasersDirectory(pf::URL url) { changeValueForKey("URLForTeasersDirectory", teasers_, std::move(url)); }
    void setURLForPersistentDirectory(pf::URL url) {
        changeValueForKey("URLForPersistentDirectory", persistent_, std::move(url));
    }
    void setURLForResourcesDirectory(pf::URL url) {
        changeValueForKey("URLForResourcesDirectory", resources_, std::move(url));
    }

    // The manifest's name.
    std::string name() const;
    // None for the default environment; "<name> (<host of the manifest URL>)" otherwise.
    std::optional<std::string> displayName() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

private:
    AFXEnvironment() = default;
    pf::Ref<AFXEnvironmentID> identifier_;
    pf::Ref<AFXEndpointsManifest> manifest_;
    pf::URL apps_;
    pf::URL teasers_;
    pf::URL persistent_;
    pf::URL resources_;
};
