#pragma once

#include "AppsManagement/AFXCleanupAfterInternalUpdateRequest.h"
#include "AppsManagement/AFXFetchAppByBundleIdRequest.h"
#include "AppsManagement/AFXFetchAppByIDRequest.h"
#include "AppsManagement/AFXFetchAppCollectionsRequest.h"
#include "AppsManagement/AFXFetchAppInstancesRequest.h"
#include "AppsManagement/AFXFetchAppInstancesWithAppIDRequest.h"
#include "AppsManagement/AFXFetchAppWorkflowRequest.h"
#include "AppsManagement/AFXFetchAppsRequest.h"
#include "AppsManagement/AFXFetchInternalUpdateRequest.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDRequest.h"
#include "AppsManagement/AFXFetchResourceDownloadPriorityChangerRequest.h"
#include "AppsManagement/AFXFetchScreenshotsForAppVersionWithIDRequest.h"
#include "AppsManagement/AFXFetchTeaserWorkflowForInstanceRequest.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsRequest.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDRequest.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceRequest.h"
#include "AppsManagement/AFXInstallVendorAppRequest.h"
#include "AppsManagement/AFXLaunchAppRequest.h"
#include "AppsManagement/AFXMarkAppAsViewedRequest.h"
#include "AppsManagement/AFXNoteAppDidLaunchRequest.h"
#include "AppsManagement/AFXNoteTeaserDidLaunchRequest.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceRequest.h"
#include "AppsManagement/AFXPrepareResourcesForAppRequest.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceRequest.h"
#include "AppsManagement/AFXRefreshStoreRequest.h"
#include "AppsManagement/AFXSearchAppsWithStringRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppInsteadOfInstanceRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppRequest.h"
#include "AppsManagement/AFXUpdateRunningAppsWithAvailableUpdatesRequest.h"
#include "SpecificTools/Services/AFXRequestList.h"

// The apps management service's catalogue: its request classes.
using AFXAppsManagementRequests = AFXRequestList<
    AFXFetchAppsRequest, AFXFetchAppByIDRequest, AFXFetchAppByBundleIdRequest,
    AFXFetchScreenshotsForAppVersionWithIDRequest, AFXFetchAppInstancesRequest,
    AFXFetchAppInstancesWithAppIDRequest, AFXPrepareResourcesForAppRequest,
    AFXInstallTeaserAppWithIDRequest, AFXInstallAbsentTeaserAppsRequest,
    AFXFetchInternalUpdateRequest, AFXCleanupAfterInternalUpdateRequest,
    AFXFetchRefreshedResourceWithIDRequest, AFXFetchResourceDownloadPriorityChangerRequest,
    AFXLaunchAppRequest, AFXMarkAppAsViewedRequest, AFXNoteTeaserDidLaunchRequest,
    AFXFetchTeaserWorkflowForInstanceRequest, AFXInstallVendorAppInsteadOfInstanceRequest,
    AFXStopInstallVendorAppInsteadOfInstanceRequest, AFXPrepareToReplaceTeaserAppInstanceRequest,
    AFXFetchAppWorkflowRequest, AFXInstallVendorAppRequest, AFXStopInstallVendorAppRequest,
    AFXPlaceVendorAppInstanceRequest, AFXRefreshStoreRequest, AFXNoteAppDidLaunchRequest,
    AFXUpdateRunningAppsWithAvailableUpdatesRequest, AFXSearchAppsWithStringRequest,
    AFXFetchAppCollectionsRequest>;
