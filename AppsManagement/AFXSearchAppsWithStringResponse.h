#pragma once

#include "AppsManagement/AFXAppSearchResult.h"
#include "AppsManagement/AFXAppsManagementResponse.h"
#include "Platform/Foundation/Array.h"

// The answer to AFXSearchAppsWithStringRequest: "searchResult".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSearchAppsWithStringResponse : public AFXAppsManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXSearchAppsWithStringResponse)

public:
    const pf::Array& searchResult() const { return searchResult_; }
    void setSearchResult(pf::Array searchResult) { searchResult_ = std::move(searchResult); }

private:
    pf::Array searchResult_;
};
