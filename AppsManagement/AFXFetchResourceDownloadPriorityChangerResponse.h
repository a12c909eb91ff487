#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"

// The answer to AFXFetchResourceDownloadPriorityChangerRequest: "priorityChanger".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchResourceDownloadPriorityChangerResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerResponse)

public:
    const pf::Ref<AFXResourceDownloadPriorityHolder>& priorityChanger() const {
        return priorityChanger_;
    }
    void setPriorityChanger(pf::Ref<AFXResourceDownloadPriorityHolder> priorityChanger) {
        priorityChanger_ = std::move(priorityChanger);
    }

private:
    pf::Ref<AFXResourceDownloadPriorityHolder> priorityChanger_;
};
