/*
 * Registers the three abstract base classes of the service's requests, responses and reports with
 * reflection. The request base also exposes serviceID_ as the property "serviceID", which only
 * admits AFXGlobalServiceID objects.
 */
#include "SystemManagement/AFXSystemManagementReport.h"
#include "SystemManagement/AFXSystemManagementRequest.h"
#include "SystemManagement/AFXSystemManagementResponse.h"

KT_DEFINE_REFLECTED_CLASS(AFXSystemManagementRequest, AFXInterprocessRequest,
                          p.property("serviceID", &AFXSystemManagementRequest::serviceID_, {.objectClasses = {&AFXGlobalServiceID::staticClass}});
                          p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXSystemManagementResponse, AFXInterprocessResponse, p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXSystemManagementReport, AFXInterprocessReport, p.configureClass([](auto& c) { c.abstract(); });)
