#pragma once

#include <cstdint>
#include <string>

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXSearchAppsWithStringResponse.h"

// Asks for searching the catalogue: performed as searchAppsWithString(searchString,
// ignoreAppsWithoutInstance, limitCount, callback) on the AFXAppsManagementService and answered
// with AFXSearchAppsWithStringResponse.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXSearchAppsWithStringRequest : public AFXAppsManagementRequest {
    KT_DECLARE_REFLECTED_CLASS(AFXSearchAppsWithStringRequest)

public:
    static const pf::Class& responseClass() {
        return AFXSearchAppsWithStringResponse::staticClass();
    }
    const std::string& searchString() const { return searchString_; }
    void setSearchString(std::string searchString) { searchString_ = std::move(searchString); }
    std::uint64_t limitCount() const { return limitCount_; }
    void setLimitCount(std::uint64_t limitCount) { limitCount_ = limitCount; }
    bool ignoreAppsWithoutInstance() const { return ignoreAppsWithoutInstance_; }
    void setIgnoreAppsWithoutInstance(bool ignoreAppsWithoutInstance) {
        ignoreAppsWithoutInstance_ = ignoreAppsWithoutInstance;
    }

    void performOnService(AFXBaseService& service, ReportHandler reportHandler,
                          ResponseHandler responseHandler) override;

private:
    std::string searchString_;
    std::uint64_t limitCount_ = 0;
    bool ignoreAppsWithoutInstance_ = true;
};
