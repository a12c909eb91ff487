#pragma once

#include "AppsManagement/AFXAppsManagementResponse.h"
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXFetchResourceDownloadPriorityChangerRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchResourceDownloadPriorityChangerResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerResponse)

public:
    pf::Ref<AFXResourceDownloadPriorityHolder> priorityChanger;

    using Fields =
        AFXFields<AFXField<"priorityChanger",
                           &AFXFetchResourceDownloadPriorityChangerResponse::priorityChanger>>;
};
