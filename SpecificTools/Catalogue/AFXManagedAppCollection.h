#pragma once

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXAppCollection.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

// The stored twin of AFXCodedAppCollection (entity "AppCollection"). Its applications are
// the "applications" relationship; "applicationIDs" reads their identifiers and, set, links
// the stored apps of this context with those identifiers (apps not stored yet are left out).
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedAppCollection : public AFXManagedModelObject {
    PF_DECLARE_CLASS(AFXManagedAppCollection)

public:
    const pf::Class& classForCodedInstance() const override;

    pf::Set applicationIDs() const;
    void setApplicationIDs(pf::Set identifiers);

    // The reflected values of `prototype`, then `applications` (stored apps of this context).
    bool setupWithPrototypeApplications(const pf::Object& prototype, const pf::Set& applications);

    bool isEqual(const pf::Object& other) const override { return AFXAppCollectionIsEqual(*this, other); }
    std::size_t hash() const override { return AFXAppCollectionHash(*this); }
    std::string description() const override { return AFXAppCollectionDescription(pf::Object::description(), *this); }

private:
    AFXManagedAppCollection() = default;
    bool settingApplications_ = false;
};
