#pragma once

#include "SpecificTools/Catalogue/AFXResourceStatus.h"

// A resource that is not on this machine (priority 1).
//
// Thread rule: immutable; shared freely between threads.
class AFXResourceMissingStatus : public AFXResourceStatus {
    KT_DECLARE_REFLECTED_CLASS(AFXResourceMissingStatus)

public:
    static pf::Ref<AFXResourceMissingStatus> make() { return pf::make<AFXResourceMissingStatus>(); }

    int priority() const override { return 1; }
    pf::URL downloadedResourceURL() const override { return {}; }

private:
    AFXResourceMissingStatus() = default;
};
