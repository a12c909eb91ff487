#pragma once

#include <optional>

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Services/AFXFields.h"
#include "UIManagement/AFXUIManagementResponse.h"

// The answer to AFXPresentTerminationWindowRequest.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentTerminationWindowResponse : public AFXUIManagementResponse {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentTerminationWindowResponse)

public:
    bool cancelledByUser = false;
    std::optional<pf::Set> quittedAppURLs;

    using Fields = AFXFields<
        AFXField<"cancelledByUser", &AFXPresentTerminationWindowResponse::cancelledByUser>,
        AFXField<"quittedAppURLs", &AFXPresentTerminationWindowResponse::quittedAppURLs,
                 &pf::Class::url>>;
};
