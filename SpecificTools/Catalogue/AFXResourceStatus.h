#pragma once

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Model/AFXBaseModelObject.h"

// Where a downloadable resource stands on this machine: missing, or present at a storage
// URL. Statuses have priorities, so that what the machine knows (present) is not undone by
// what the store says (missing) when the two are merged.
//
// Thread rule: immutable; shared freely between threads.
class AFXResourceStatus : public AFXBaseModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXResourceStatus)

public:
    // The status of higher priority; the new one on equal priorities. A nil side gives the other.
    static pf::Ref<AFXResourceStatus> mergeOldStatus(const pf::Ref<AFXResourceStatus>& oldStatus,
                                                     const pf::Ref<AFXResourceStatus>& newStatus);

    virtual int priority() const;
    // The downloaded file, while it can be reached; nil otherwise.
    virtual pf::URL downloadedResourceURL() const;

protected:
    AFXResourceStatus() = default;
};
