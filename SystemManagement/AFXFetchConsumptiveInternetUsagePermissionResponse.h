#pragma once

#include <optional>
#include <string>

#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchConsumptiveInternetUsagePermissionRequest: "canUseInternet",
// "cancellationKey".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchConsumptiveInternetUsagePermissionResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionResponse)

public:
    bool canUseInternet() const { return canUseInternet_; }
    void setCanUseInternet(bool canUseInternet) { canUseInternet_ = canUseInternet; }
    const std::optional<std::string>& cancellationKey() const { return cancellationKey_; }
    void setCancellationKey(std::optional<std::string> cancellationKey) {
        cancellationKey_ = std::move(cancellationKey);
    }

private:
    bool canUseInternet_ = false;
    std::optional<std::string> cancellationKey_;
};
