#pragma once

#include <cstdint>
#include <string>

#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

// The download priority of one resource, as the apps management service hands it out: the
// resource's identifier and the priority its download runs with.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXResourceDownloadPriorityHolder : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXResourceDownloadPriorityHolder)

public:
    static pf::Ref<AFXResourceDownloadPriorityHolder> make(std::string resourceID,
                                                           std::uint64_t priority);

    const std::string& resourceID() const { return resourceID_; }
    std::uint64_t priority() const { return priority_; }
    void setPriority(std::uint64_t priority) { changeValueForKey("priority", priority_, priority); }

private:
    std::string resourceID_;
    std::uint64_t priority_ = 0;
};
