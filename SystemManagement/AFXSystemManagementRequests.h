#pragma once

#include "SpecificTools/Services/AFXRequestList.h"
#include "SystemManagement/AFXCancelConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXCheckForUpdatesRequest.h"
#include "SystemManagement/AFXFetchConsumptiveInternetUsagePermissionRequest.h"
#include "SystemManagement/AFXFetchCurrentCustomerRequest.h"
#include "SystemManagement/AFXFetchCurrentEnvironmentRequest.h"
#include "SystemManagement/AFXFetchCustomerCabinetAccessTokenRequest.h"
#include "SystemManagement/AFXFetchCustomerIdentityRequest.h"
#include "SystemManagement/AFXFetchCustomerWithIDRequest.h"
#include "SystemManagement/AFXFetchEnvironmentWithIDRequest.h"
#include "SystemManagement/AFXFetchSignInWorkflowRequest.h"
#include "SystemManagement/AFXFetchStartUpStatusRequest.h"
#include "SystemManagement/AFXFetchUninstallerRequest.h"
#include "SystemManagement/AFXFinderSyncExtensionLaunchRequest.h"
#include "SystemManagement/AFXPokeRequest.h"
#include "SystemManagement/AFXPrepareWholeSystemForTerminationRequest.h"
#include "SystemManagement/AFXPresentErrorSystemManagementRequest.h"
#include "SystemManagement/AFXSaveAPNSDeviceTokenRequest.h"
#include "SystemManagement/AFXShowSignInRequest.h"
#include "SystemManagement/AFXSignInWithCredentialsRequest.h"
#include "SystemManagement/AFXSignOutCustomerRequest.h"
#include "SystemManagement/AFXStartActivityRequest.h"
#include "SystemManagement/AFXStopActivityRequest.h"
#include "SystemManagement/AFXTearDownServiceRequest.h"
#include "SystemManagement/AFXUninstallQuorixRequest.h"

// The catalogue of the service: its request classes.
using AFXSystemManagementRequests = AFXRequestList<
    AFXFetchCurrentEnvironmentRequest, AFXFetchEnvironmentWithIDRequest, AFXPokeRequest,
    AFXCheckForUpdatesRequest, AFXSignOutCustomerRequest, AFXUninstallQuorixRequest,
    AFXSignInWithCredentialsRequest, AFXFetchCurrentCustomerRequest, AFXFetchCustomerWithIDRequest,
    AFXFetchCustomerCabinetAccessTokenRequest, AFXFetchCustomerIdentityRequest,
    AFXStartActivityRequest, AFXStopActivityRequest, AFXPrepareWholeSystemForTerminationRequest,
    AFXFetchSignInWorkflowRequest, AFXPresentErrorSystemManagementRequest,
    AFXFinderSyncExtensionLaunchRequest, AFXTearDownServiceRequest, AFXFetchStartUpStatusRequest,
    AFXShowSignInRequest, AFXFetchUninstallerRequest,
    AFXFetchConsumptiveInternetUsagePermissionRequest,
    AFXCancelConsumptiveInternetUsagePermissionRequest, AFXSaveAPNSDeviceTokenRequest>;
