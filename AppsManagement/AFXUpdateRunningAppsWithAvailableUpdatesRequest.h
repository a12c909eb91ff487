/*
 * Declares the request for updating running applications that have updates; its two fields go to
 * updateRunningApplicationsWithAvailableUpdates and its answer is
 * AFXUpdateRunningAppsWithAvailableUpdatesResponse.
 */
#pragma once

#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXUpdateRunningAppsWithAvailableUpdatesResponse.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Services/AFXDeclaredRequest.h"

// Asks for updating running apps that have updates.
// Thread rule: owned by one queue at a time; not synchronised.
class AFXUpdateRunningAppsWithAvailableUpdatesRequest
    : public AFXDeclaredRequest<AFXUpdateRunningAppsWithAvailableUpdatesRequest,
                                AFXAppsManagementRequest> {
    KT_DECLARE_REFLECTED_CLASS(AFXUpdateRunningAppsWithAvailableUpdatesRequest)

public:
    // An untyped set whose field names AFXRunningApplication::staticClass as the element class, so
    // its entries are declared as running applications.
    pf::Set runningApplications;
    // Raw data; unlike runningApplications, its field names no element class.
    pf::Data additionalUserNotificationData;

    using Declaration = AFXRequestDeclaration<
        &AFXAppsManagementService::updateRunningApplicationsWithAvailableUpdates,
        AFXUpdateRunningAppsWithAvailableUpdatesResponse,
        AFXField<"runningApplications",
                 &AFXUpdateRunningAppsWithAvailableUpdatesRequest::runningApplications,
                 &AFXRunningApplication::staticClass>,
        AFXField<"additionalUserNotificationData",
                 &AFXUpdateRunningAppsWithAvailableUpdatesRequest::additionalUserNotificationData>>;
};
