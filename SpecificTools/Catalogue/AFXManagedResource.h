#pragma once

#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXResourceStatus.h"
#include "SpecificTools/Model/AFXManagedModelObject.h"

// The stored form of a downloadable resource (see AFXCodedResource); abstract, one stored
// class per kind. The status is stored as its storage URL (none: missing). Setting a
// resource up from a prototype merges the statuses (AFXResourceStatus::mergeOldStatus), so
// a file this machine has is not forgotten because the store's copy says missing.
//
// Thread rule: bound to its context's queue, like every managed object.
class AFXManagedResource : public AFXManagedModelObject {
    PF_DECLARE_CLASS(AFXManagedResource)

public:
    virtual AFXResourceKind kind() const;

    pf::Ref<AFXResourceStatus> status() const;
    void setStatus(pf::Ref<AFXResourceStatus> status);
    pf::URL downloadedURL() const;

    bool setupWithPrototype(const pf::Object& prototype) override;

    bool isEqual(const pf::Object& other) const override { return AFXResourceIsEqual(*this, other); }
    std::size_t hash() const override { return AFXResourceHash(*this); }
    std::string description() const override { return AFXResourceDescription(pf::Object::description(), *this); }

protected:
    AFXManagedResource() = default;
};
