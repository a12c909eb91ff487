#pragma once

#include <optional>

#include "Platform/Foundation/Set.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXPresentTerminationWindowRequest: "cancelledByUser", "quittedAppURLs".
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentTerminationWindowResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentTerminationWindowResponse)

public:
    bool cancelledByUser() const { return cancelledByUser_; }
    void setCancelledByUser(bool cancelledByUser) { cancelledByUser_ = cancelledByUser; }
    const std::optional<pf::Set>& quittedAppURLs() const { return quittedAppURLs_; }
    void setQuittedAppURLs(std::optional<pf::Set> quittedAppURLs) {
        quittedAppURLs_ = std::move(quittedAppURLs);
    }

private:
    bool cancelledByUser_ = false;
    std::optional<pf::Set> quittedAppURLs_;
};
