/*
 * Holds the answer to a metered-connection permission request; its Fields list ties the two
 * members to the names "canUseInternet" and "cancellationKey".
 */
#pragma once

#include <optional>
#include <string>

#include "SpecificTools/Services/AFXFields.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

// The answer to AFXFetchConsumptiveInternetUsagePermissionRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXFetchConsumptiveInternetUsagePermissionResponse : public AFXSystemManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXFetchConsumptiveInternetUsagePermissionResponse)

public:
    // Reads false until the answer sets it.
    bool canUseInternet = false;
    // May be absent; when present it is a std::string, the same type as the cancellationKey field
    // of AFXCancelConsumptiveInternetUsagePermissionRequest.
    std::optional<std::string> cancellationKey;

    using Fields =
        AFXFields<AFXField<"canUseInternet",
                           &AFXFetchConsumptiveInternetUsagePermissionResponse::canUseInternet>,
                  AFXField<"cancellationKey",
                           &AFXFetchConsumptiveInternetUsagePermissionResponse::cancellationKey>>;
};
