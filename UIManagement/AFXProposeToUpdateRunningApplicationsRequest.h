/*
 * Carries the arguments of proposeToUpdateRunningApplications between processes. The Declaration
 * binds that service method, its response class and three fields, listed in the same order the
 * client passes the method's arguments to send. The optional set of quit applications in the
 * response is what reaches the caller's callback.
 */
#pragma once

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsResponse.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementService.h"

// Asks for offering to update running apps (the ones that quit).
// Thread rule: owned by one queue at a time; not synchronised.
class AFXProposeToUpdateRunningApplicationsRequest
    : public AFXDeclaredRequest<AFXProposeToUpdateRunningApplicationsRequest,
                                AFXUIManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsRequest)

public:
    // Coded under "runningApplications", with AFXRunningApplication as the declared element class.
    pf::Set runningApplications;
    // Defaults to false when a request is built without a value.
    bool showUserNotification = false;
    // Opaque bytes that are passed through as the third field; defaults to empty.
    pf::Data additionalNotificationData;

    using Declaration = AFXRequestDeclaration<
        &AFXUIManagementService::proposeToUpdateRunningApplications,
        AFXProposeToUpdateRunningApplicationsResponse,
        AFXField<"runningApplications",
                 &AFXProposeToUpdateRunningApplicationsRequest::runningApplications,
                 &AFXRunningApplication::staticClass>,
        AFXField<"showUserNotification",
                 &AFXProposeToUpdateRunningApplicationsRequest::showUserNotification>,
        AFXField<"additionalNotificationData",
                 &AFXProposeToUpdateRunningApplicationsRequest::additionalNotificationData>>;
};
