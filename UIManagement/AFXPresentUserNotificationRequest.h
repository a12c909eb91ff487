#pragma once

#include <cstdint>

#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXLocalNotificationKindValueTransformer.h"
#include "UIManagement/AFXPresentUserNotificationResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for a user notification of a kind (answered at once).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXPresentUserNotificationRequest
    : public AFXDeclaredRequest<AFXPresentUserNotificationRequest, AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXPresentUserNotificationRequest)

public:
    std::uint64_t kind = 0;
    // Coded as the kind's name.
    static KTReflectedPropertyOptions kindOptions() {
        return {.objectClasses = {&pf::Class::string},
                .defaultValue = std::uint64_t{0},
                .valueTransformer = AFXLocalNotificationKindValueTransformer::transformer()};
    }

    using Declaration =
        AFXRequestDeclaration<&AFXUIManagementService::presentUserNotificationOfKind,
                              AFXPresentUserNotificationResponse,
                              AFXField<"kind", &AFXPresentUserNotificationRequest::kind,
                                       &AFXPresentUserNotificationRequest::kindOptions>>;
};
