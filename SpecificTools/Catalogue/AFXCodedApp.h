#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/Catalogue/AFXApp.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

// The value form of a catalogue application: what the store tells about it, its versions
// (AFXCodedAppVersion), the collections it is in (by identifier) and its resources
// (AFXCodedAppResource kinds). Versions and resources are relationships: set up from a
// stored app, they arrive as coded copies. Equal to any app, of either twin, with the same
// identifier.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedApp : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedApp)

public:
    static pf::Ref<AFXCodedApp> make() { return pf::make<AFXCodedApp>(); }

    const pf::Class* classForManagedInstance() const override;

    std::string teaserBundleIdentifier() const { return AFXAppTeaserBundleIdentifier(*this); }
    pf::Ref<pf::Object> firstVersion() const { return AFXAppFirstVersion(*this); }
    pf::Ref<pf::Object> latestVersion() const { return AFXAppLatestVersion(*this); }
    pf::Ref<pf::Object> latestMajorVersion() const { return AFXAppLatestMajorVersion(*this); }
    pf::Ref<pf::Object> iconResource() const { return AFXGetAppIconResource(*this); }
    pf::Ref<pf::Object> pickAppVersion(pf::Ref<pf::Error>* error = nullptr) const { return AFXPickAppVersion(*this, error); }

    // As AFXAppIsEqual and AFXAppHash, read straight from the members.
    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override { return pf::Value(identifier_).hash(); }
    std::string description() const override { return AFXAppDescription(pf::Object::description(), *this); }

    std::int64_t identifier_ = 0;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> name_;
    pf::Set oldNames_;
    std::optional<std::string> tagLine_;
    std::optional<std::string> marketingDescription_;
    std::optional<std::string> ctaDescription_;
    std::optional<std::string> vendorName_;
    pf::URL marketingURL_;
    std::optional<std::string> lastLaunchedAppVersionID_;
    bool isInstanceHidden_ = false;
    bool isBrandNew_ = false;
    bool didPresentAsBrandNew_ = false;
    pf::Set versions_;
    pf::Set collectionIDs_;
    pf::Set resources_;

private:
    AFXCodedApp() = default;
};
