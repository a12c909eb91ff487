/*
 * Registers the three abstract base classes of the service's messages with reflection. Only the
 * request base adds a property, serviceID.
 */
#include "UIManagement/AFXUIManagementReport.h"
#include "UIManagement/AFXUIManagementRequest.h"
#include "UIManagement/AFXUIManagementResponse.h"

// objectClasses limits a decoded serviceID to AFXGlobalServiceID. abstract() marks each of the
// three bases as abstract.
KT_DEFINE_REFLECTED_CLASS(AFXUIManagementRequest, AFXInterprocessRequest,
                          p.property("serviceID", &AFXUIManagementRequest::serviceID_, {.objectClasses = {&AFXGlobalServiceID::staticClass}});
                          p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXUIManagementResponse, AFXInterprocessResponse, p.configureClass([](auto& c) { c.abstract(); });)
KT_DEFINE_REFLECTED_CLASS(AFXUIManagementReport, AFXUIManagementResponse, p.configureClass([](auto& c) { c.abstract(); });)
