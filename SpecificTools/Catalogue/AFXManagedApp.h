#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXApp.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

// The stored twin of AFXCodedApp (entity "App"). Versions are its "versions" relationship.
// The store's relationships hold objects of one entity each, so the resources are kept in
// one relationship per kind ("screenshotResources", "vendorInstallResources", …) and the
// "resources" key reads and sets their union. The old names and collection identifiers are
// stored collections (AFXStoredCollection).
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedApp : public AFXManagedModelObject {
    PF_DECLARE_CLASS(AFXManagedApp)

public:
    const pf::Class& classForCodedInstance() const override;

    std::string teaserBundleIdentifier() const { return AFXAppTeaserBundleIdentifier(*this); }
    pf::Ref<pf::Object> latestVersion() const { return AFXAppLatestVersion(*this); }
    pf::Ref<pf::Object> pickAppVersion(pf::Ref<pf::Error>* error = nullptr) const { return AFXPickAppVersion(*this, error); }

    // Every resource of the app, of every kind.
    pf::Set resources() const;
    // Puts each resource into the relationship of its kind; objects that are no stored app
    // resources are left out.
    void setResources(pf::Set resources);
    pf::Set oldNames() const;
    void setOldNames(pf::Set names);
    pf::Set collectionIDs() const;
    void setCollectionIDs(pf::Set identifiers);

    bool isEqual(const pf::Object& other) const override { return AFXAppIsEqual(*this, other); }
    std::size_t hash() const override { return AFXAppHash(*this); }
    std::string description() const override { return AFXAppDescription(pf::Object::description(), *this); }

    // The relationship that holds app resources of the entity `entityName`.
    static std::string_view resourceRelationshipForEntity(std::string_view entityName);

private:
    AFXManagedApp() = default;
};
