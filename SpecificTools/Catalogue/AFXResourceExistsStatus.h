#pragma once

#include "SpecificTools/Catalogue/AFXResourceStatus.h"

// A resource downloaded to a storage URL (priority 3). Two exists-statuses are equal when
// their storage URLs are.
//
// Thread rule: immutable; shared freely between threads.
class AFXResourceExistsStatus : public AFXResourceStatus {
    KT_DECLARE_REFLECTED_CLASS(AFXResourceExistsStatus)

public:
    static pf::Ref<AFXResourceExistsStatus> makeWithStorageURL(pf::URL storageURL);

    const pf::URL& storageURL() const { return storageURL_; }

    int priority() const override { return 3; }
    // The storage URL while something is there.
    pf::URL downloadedResourceURL() const override;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;

private:
    AFXResourceExistsStatus() = default;
    pf::URL storageURL_;
};
