#pragma once

#include "SpecificTools/Services/AFXRequestList.h"
#include "UIManagement/AFXAskUserForConsumptiveInternetUsageRequest.h"
#include "UIManagement/AFXChangeStatusItemVisibilityRequest.h"
#include "UIManagement/AFXFetchCredentialsRequest.h"
#include "UIManagement/AFXOpenCustomerWebAccountRequest.h"
#include "UIManagement/AFXOpenFeedbackFormRequest.h"
#include "UIManagement/AFXOpenOnlineHelpRequest.h"
#include "UIManagement/AFXPokeUIRequest.h"
#include "UIManagement/AFXPresentAboutWindowRequest.h"
#include "UIManagement/AFXPresentErrorRequest.h"
#include "UIManagement/AFXPresentTerminationWindowRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfBrandNewAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationOfUpdatedAppsRequest.h"
#include "UIManagement/AFXPresentUserNotificationRequest.h"
#include "UIManagement/AFXProposeToUninstallQuorixUIRequest.h"
#include "UIManagement/AFXProposeToUpdateRunningApplicationsRequest.h"

// The catalogue of the service: its request classes.
using AFXUIManagementRequests = AFXRequestList<
    AFXFetchCredentialsRequest, AFXPresentErrorRequest, AFXPresentUserNotificationRequest,
    AFXPresentUserNotificationOfBrandNewAppsRequest, AFXPresentUserNotificationOfUpdatedAppsRequest,
    AFXProposeToUpdateRunningApplicationsRequest, AFXProposeToUninstallQuorixUIRequest,
    AFXPokeUIRequest, AFXPresentAboutWindowRequest, AFXAskUserForConsumptiveInternetUsageRequest,
    AFXPresentTerminationWindowRequest, AFXOpenOnlineHelpRequest, AFXOpenFeedbackFormRequest,
    AFXOpenCustomerWebAccountRequest, AFXChangeStatusItemVisibilityRequest>;
