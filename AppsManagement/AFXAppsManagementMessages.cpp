/*
 * Registers the three abstract message bases of the apps management service. Requests carry a
 * serviceID that may only be an AFXEnvironmentServiceID. Responses and reports add no keys, and
 * reports derive from responses.
 */
#include "AppsManagement/AFXAppsManagementReport.h"
#include "AppsManagement/AFXAppsManagementRequest.h"
#include "AppsManagement/AFXAppsManagementResponse.h"

KT_DEFINE_REFLECTED_CLASS(AFXAppsManagementRequest, AFXInterprocessRequest,
                          p.property("serviceID", &AFXAppsManagementRequest::serviceID_, {.objectClasses = {&AFXEnvironmentServiceID::staticClass}});
                          p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXAppsManagementResponse, AFXInterprocessResponse, p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXAppsManagementReport, AFXAppsManagementResponse, p.configureClass([](auto& c) { c.abstract(); });)
