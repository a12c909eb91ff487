// The catalogue's message classes and the list of request classes both sides build their
// interfaces from.
#include "UIManagement/AFXUIManagementRequests.h"

// Defines the reflected class of every request and response in the catalogue, each tied to its
// base: fifteen pairs, one for each class in AFXUIManagementRequests. afx_declareFields(p) is
// passed for the classes that declare fields through a Declaration or Fields alias, and it is left
// out for the field-less ones, such as AFXPokeUIRequest, AFXPresentAboutWindowRequest and
// AFXPresentErrorResponse. Adding an operation therefore means giving both of its classes an entry
// here, with afx_declareFields wherever fields exist, and listing the request in
// AFXUIManagementRequests.
KT_DEFINE_REFLECTED_CLASS(AFXFetchCredentialsResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchCredentialsRequest, AFXUIManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentErrorRequest, AFXUIManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfBrandNewAppsRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfUpdatedAppsResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentUserNotificationOfUpdatedAppsRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUpdateRunningApplicationsRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXProposeToUninstallQuorixUIRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPokeUIResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPokeUIRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXPresentAboutWindowResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPresentAboutWindowRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXAskUserForConsumptiveInternetUsageRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentTerminationWindowResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPresentTerminationWindowRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXOpenOnlineHelpResponse, AFXUIManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXOpenOnlineHelpRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXOpenFeedbackFormResponse, AFXUIManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXOpenFeedbackFormRequest, AFXUIManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXOpenCustomerWebAccountResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXOpenCustomerWebAccountRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityResponse, AFXUIManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXChangeStatusItemVisibilityRequest, AFXUIManagementRequest,
                          afx_declareFields(p);)

const AFXRequestClasses& AFXUIManagementService::requestClasses() {
    // Returns the class list produced by the AFXRequestList alias. The client's
    // clientRequestClasses forwards here, so this one list decides which requests both sides can
    // code.
    return AFXUIManagementRequests::classes();
}
