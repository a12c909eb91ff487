#pragma once

#include <cstdint>

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchStartUpStatusRequest: "status".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchStartUpStatusResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchStartUpStatusResponse)

public:
    std::int64_t status() const { return status_; }
    void setStatus(std::int64_t status) { status_ = status; }

private:
    std::int64_t status_ = 0;
};
