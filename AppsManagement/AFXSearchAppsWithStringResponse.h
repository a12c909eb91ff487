#pragma once

#include "AppsManagement/AFXAppSearchResult.h"
#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Array.h"
#include "SpecificTools/Services/AFXFields.h"

// The answer to AFXSearchAppsWithStringRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSearchAppsWithStringResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXSearchAppsWithStringResponse)

public:
    pf::Array searchResult;

    using Fields =
        AFXFields<AFXField<"searchResult", &AFXSearchAppsWithStringResponse::searchResult,
                           &AFXAppSearchResult::staticClass>>;
};
