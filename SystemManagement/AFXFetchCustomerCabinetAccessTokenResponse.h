#pragma once

#include <string>

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchCustomerCabinetAccessTokenRequest: "accessToken".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchCustomerCabinetAccessTokenResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchCustomerCabinetAccessTokenResponse)

public:
    const std::string& accessToken() const { return accessToken_; }
    void setAccessToken(std::string accessToken) { accessToken_ = std::move(accessToken); }

private:
    std::string accessToken_;
};
