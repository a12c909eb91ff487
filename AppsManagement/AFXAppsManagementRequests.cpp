// The apps management catalogue's message classes and the list of request classes both sides
// build their interfaces from.
#include "AppsManagement/AFXAppsManagementRequests.h"

// Each entry registers one message class with its base. afx_declareFields(p) appears where a class
// declares fields; entries without it, such as AFXFetchAppInstancesRequest or
// AFXMarkAppAsViewedResponse, pass no field declarations. Report classes take
// AFXAppsManagementReport as their base. They exist only for the four operations whose service
// method takes a report handler: preparing resources, installing a teaser app, installing absent
// teaser apps and fetching a refreshed resource. The two install-teaser responses take
// AFXFetchAppsResponse as their base instead of AFXAppsManagementResponse.
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppsResponse, AFXAppsManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppsRequest, AFXAppsManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByIDResponse, AFXAppsManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByIDRequest, AFXAppsManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByBundleIdResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByBundleIdRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesRequest, AFXAppsManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppReport, AFXAppsManagementReport,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDResponse, AFXFetchAppsResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDReport, AFXAppsManagementReport,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsResponse, AFXFetchAppsResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsReport, AFXAppsManagementReport,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchInternalUpdateResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchInternalUpdateRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateRequest, AFXAppsManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDReport, AFXAppsManagementReport,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerResponse,
                          AFXAppsManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXLaunchAppResponse, AFXAppsManagementResponse, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXLaunchAppRequest, AFXAppsManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXMarkAppAsViewedResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXMarkAppAsViewedRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppInsteadOfInstanceRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceResponse,
                          AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareToReplaceTeaserAppInstanceResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareToReplaceTeaserAppInstanceRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppWorkflowResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppWorkflowRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXRefreshStoreResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXRefreshStoreRequest, AFXAppsManagementRequest, afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXNoteAppDidLaunchResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXNoteAppDidLaunchRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXUpdateRunningAppsWithAvailableUpdatesResponse,
                          AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXUpdateRunningAppsWithAvailableUpdatesRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXSearchAppsWithStringResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXSearchAppsWithStringRequest, AFXAppsManagementRequest,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppCollectionsResponse, AFXAppsManagementResponse,
                          afx_declareFields(p);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppCollectionsRequest, AFXAppsManagementRequest)

const AFXRequestClasses& AFXAppsManagementService::requestClasses() {
    // The catalogue comes from the parameters of the AFXRequestList alias in
    // AFXAppsManagementRequests.h, which lists 29 request classes. The server test asserts that
    // count and answers each entry, so a new request needs both a definition here and a place in
    // that list.
    return AFXAppsManagementRequests::classes();
}
