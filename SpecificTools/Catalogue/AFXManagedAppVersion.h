#pragma once

#include "Platform/Foundation/Array.h"
#include "SpecificTools/Catalogue/AFXAppVersion.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

// The stored twin of AFXCodedAppVersion (entity "AppVersion"). The store's relationships
// are to-many only, so the version keeps its application's identifier as the "appID"
// attribute; the application holds its versions through its "versions" relationship.
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedAppVersion : public AFXManagedModelObject {
    PF_DECLARE_CLASS(AFXManagedAppVersion)

public:
    const pf::Class& classForCodedInstance() const override;

    pf::Array screenshotResourcesIDs() const;
    void setScreenshotResourcesIDs(pf::Array identifiers);
    pf::Array keywords() const;
    void setKeywords(pf::Array keywords);

    bool isEqual(const pf::Object& other) const override { return AFXAppVersionIsEqual(*this, other); }
    std::size_t hash() const override { return AFXAppVersionHash(*this); }
    std::string description() const override { return AFXAppVersionDescription(pf::Object::description(), *this); }

private:
    AFXManagedAppVersion() = default;
};
