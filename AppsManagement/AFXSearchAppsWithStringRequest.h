/*
 * Declares the catalogue search request: the search text, whether to skip apps without an
 * instance, and a result count, all handed to searchAppsWithString, whose answer is an array of
 * AFXAppSearchResult.
 */
#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXSearchAppsWithStringResponse.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for searching the catalogue.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSearchAppsWithStringRequest
    : public AFXDeclaredRequest<AFXSearchAppsWithStringRequest, AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXSearchAppsWithStringRequest)

public:
    std::string searchString;
    // Starts true, the same value its field declaration carries.
    bool ignoreAppsWithoutInstance = true;
    // Starts at 0; its field declaration carries no value of its own.
    std::uint64_t limitCount = 0;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::searchAppsWithString, AFXSearchAppsWithStringResponse,
        AFXField<"searchString", &AFXSearchAppsWithStringRequest::searchString>,
        AFXField<"ignoreAppsWithoutInstance",
                 &AFXSearchAppsWithStringRequest::ignoreAppsWithoutInstance, true>,
        AFXField<"limitCount", &AFXSearchAppsWithStringRequest::limitCount>>;
};
