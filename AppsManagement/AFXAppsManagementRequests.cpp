// The apps management catalogue: its messages, how each request is performed on the service, and
// the
// list of request classes both sides build their interfaces from.
#include "AppsManagement/AFXAppsManagementService.h"
#include "AppsManagement/AFXCleanupAfterInternalUpdateRequest.h"
#include "AppsManagement/AFXCleanupAfterInternalUpdateResponse.h"
#include "AppsManagement/AFXFetchAppByBundleIdRequest.h"
#include "AppsManagement/AFXFetchAppByBundleIdResponse.h"
#include "AppsManagement/AFXFetchAppByIDRequest.h"
#include "AppsManagement/AFXFetchAppByIDResponse.h"
#include "AppsManagement/AFXFetchAppCollectionsRequest.h"
#include "AppsManagement/AFXFetchAppCollectionsResponse.h"
#include "AppsManagement/AFXFetchAppInstancesRequest.h"
#include "AppsManagement/AFXFetchAppInstancesResponse.h"
#include "AppsManagement/AFXFetchAppInstancesWithAppIDRequest.h"
#include "AppsManagement/AFXFetchAppInstancesWithAppIDResponse.h"
#include "AppsManagement/AFXFetchAppWorkflowRequest.h"
#include "AppsManagement/AFXFetchAppWorkflowResponse.h"
#include "AppsManagement/AFXFetchAppsRequest.h"
#include "AppsManagement/AFXFetchAppsResponse.h"
#include "AppsManagement/AFXFetchInternalUpdateRequest.h"
#include "AppsManagement/AFXFetchInternalUpdateResponse.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDReport.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDRequest.h"
#include "AppsManagement/AFXFetchRefreshedResourceWithIDResponse.h"
#include "AppsManagement/AFXFetchResourceDownloadPriorityChangerRequest.h"
#include "AppsManagement/AFXFetchResourceDownloadPriorityChangerResponse.h"
#include "AppsManagement/AFXFetchScreenshotsForAppVersionWithIDRequest.h"
#include "AppsManagement/AFXFetchScreenshotsForAppVersionWithIDResponse.h"
#include "AppsManagement/AFXFetchTeaserWorkflowForInstanceRequest.h"
#include "AppsManagement/AFXFetchTeaserWorkflowForInstanceResponse.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsReport.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsRequest.h"
#include "AppsManagement/AFXInstallAbsentTeaserAppsResponse.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDReport.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDRequest.h"
#include "AppsManagement/AFXInstallTeaserAppWithIDResponse.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceRequest.h"
#include "AppsManagement/AFXInstallVendorAppInsteadOfInstanceResponse.h"
#include "AppsManagement/AFXInstallVendorAppRequest.h"
#include "AppsManagement/AFXInstallVendorAppResponse.h"
#include "AppsManagement/AFXLaunchAppRequest.h"
#include "AppsManagement/AFXLaunchAppResponse.h"
#include "AppsManagement/AFXMarkAppAsViewedRequest.h"
#include "AppsManagement/AFXMarkAppAsViewedResponse.h"
#include "AppsManagement/AFXNoteAppDidLaunchRequest.h"
#include "AppsManagement/AFXNoteAppDidLaunchResponse.h"
#include "AppsManagement/AFXNoteTeaserDidLaunchRequest.h"
#include "AppsManagement/AFXNoteTeaserDidLaunchResponse.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceRequest.h"
#include "AppsManagement/AFXPlaceVendorAppInstanceResponse.h"
#include "AppsManagement/AFXPrepareResourcesForAppReport.h"
#include "AppsManagement/AFXPrepareResourcesForAppRequest.h"
#include "AppsManagement/AFXPrepareResourcesForAppResponse.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceRequest.h"
#include "AppsManagement/AFXPrepareToReplaceTeaserAppInstanceResponse.h"
#include "AppsManagement/AFXRefreshStoreRequest.h"
#include "AppsManagement/AFXRefreshStoreResponse.h"
#include "AppsManagement/AFXSearchAppsWithStringRequest.h"
#include "AppsManagement/AFXSearchAppsWithStringResponse.h"
#include "AppsManagement/AFXStopInstallVendorAppInsteadOfInstanceRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppInsteadOfInstanceResponse.h"
#include "AppsManagement/AFXStopInstallVendorAppRequest.h"
#include "AppsManagement/AFXStopInstallVendorAppResponse.h"
#include "AppsManagement/AFXUpdateRunningAppsWithAvailableUpdatesRequest.h"
#include "AppsManagement/AFXUpdateRunningAppsWithAvailableUpdatesResponse.h"
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

using namespace afx::management;

KT_DEFINE_REFLECTED_CLASS(AFXFetchAppsResponse, AFXAppsManagementResponse,
                          p.property("apps", &AFXFetchAppsResponse::apps_,
                                     {.elementClasses = {&AFXCodedApp::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppsRequest, AFXAppsManagementRequest,
                          p.property("collectionID", &AFXFetchAppsRequest::collectionID_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByIDResponse, AFXAppsManagementResponse,
                          p.property("app", &AFXFetchAppByIDResponse::app_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByIDRequest, AFXAppsManagementRequest,
                          p.property("appID", &AFXFetchAppByIDRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByBundleIdResponse, AFXAppsManagementResponse,
                          p.property("app", &AFXFetchAppByBundleIdResponse::app_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppByBundleIdRequest, AFXAppsManagementRequest,
                          p.property("bundleId", &AFXFetchAppByBundleIdRequest::bundleId_);)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchScreenshotsForAppVersionWithIDResponse, AFXAppsManagementResponse,
    p.property("screenshots", &AFXFetchScreenshotsForAppVersionWithIDResponse::screenshots_,
               {.elementClasses = {&AFXCodedScreenshotResource::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchScreenshotsForAppVersionWithIDRequest, AFXAppsManagementRequest,
                          p.property("appVersionID",
                                     &AFXFetchScreenshotsForAppVersionWithIDRequest::appVersionID_);
                          p.property("appID",
                                     &AFXFetchScreenshotsForAppVersionWithIDRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesResponse, AFXAppsManagementResponse,
                          p.property("appInstances", &AFXFetchAppInstancesResponse::appInstances_,
                                     {.elementClasses = {&AFXAppInstance::staticClass,
                                                         &AFXTeaserAppInstance::staticClass,
                                                         &AFXVendorAppInstance::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesRequest, AFXAppsManagementRequest)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchAppInstancesWithAppIDResponse, AFXAppsManagementResponse,
    p.property("appInstances", &AFXFetchAppInstancesWithAppIDResponse::appInstances_,
               {.elementClasses = {&AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                                   &AFXVendorAppInstance::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppInstancesWithAppIDRequest, AFXAppsManagementRequest,
                          p.property("appID", &AFXFetchAppInstancesWithAppIDRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppResponse, AFXAppsManagementResponse,
                          p.property("resources", &AFXPrepareResourcesForAppResponse::resources_,
                                     {.elementClasses = {&AFXCodedResource::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppReport, AFXAppsManagementReport,
                          p.property("fractionCompleted",
                                     &AFXPrepareResourcesForAppReport::fractionCompleted_,
                                     {.defaultValue = 0.0});)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareResourcesForAppRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXPrepareResourcesForAppRequest::app_);
                          p.property("priority", &AFXPrepareResourcesForAppRequest::priority_,
                                     {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDResponse, AFXFetchAppsResponse,
                          p.property("installedAppInstance",
                                     &AFXInstallTeaserAppWithIDResponse::installedAppInstance_);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDReport, AFXAppsManagementReport,
                          p.property("didFetchRequiredData",
                                     &AFXInstallTeaserAppWithIDReport::didFetchRequiredData_,
                                     {.defaultValue = false});
                          p.property("fractionCompleted",
                                     &AFXInstallTeaserAppWithIDReport::fractionCompleted_,
                                     {.defaultValue = 0.0});)
KT_DEFINE_REFLECTED_CLASS(AFXInstallTeaserAppWithIDRequest, AFXAppsManagementRequest,
                          p.property("appID", &AFXInstallTeaserAppWithIDRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});
                          p.property("options", &AFXInstallTeaserAppWithIDRequest::options_,
                                     {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXInstallAbsentTeaserAppsResponse, AFXFetchAppsResponse,
    p.property("installedAppInstances", &AFXInstallAbsentTeaserAppsResponse::installedAppInstances_,
               {.elementClasses = {&AFXAppInstance::staticClass, &AFXTeaserAppInstance::staticClass,
                                   &AFXVendorAppInstance::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXInstallAbsentTeaserAppsReport, AFXAppsManagementReport,
    p.property("didFetchRequiredData", &AFXInstallAbsentTeaserAppsReport::didFetchRequiredData_,
               {.defaultValue = false});
    p.property("numberOfSuccessfullyInstalledTeaserApps",
               &AFXInstallAbsentTeaserAppsReport::numberOfSuccessfullyInstalledTeaserApps_,
               {.defaultValue = std::int64_t{0}});
    p.property("fractionCompleted", &AFXInstallAbsentTeaserAppsReport::fractionCompleted_,
               {.defaultValue = 0.0});)
KT_DEFINE_REFLECTED_CLASS(AFXInstallAbsentTeaserAppsRequest, AFXAppsManagementRequest,
                          p.property("options", &AFXInstallAbsentTeaserAppsRequest::options_,
                                     {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchInternalUpdateResponse, AFXAppsManagementResponse,
                          p.property("resource", &AFXFetchInternalUpdateResponse::resource_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchInternalUpdateRequest, AFXAppsManagementRequest,
                          p.property("currentVersion",
                                     &AFXFetchInternalUpdateRequest::currentVersion_);)
KT_DEFINE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXCleanupAfterInternalUpdateRequest, AFXAppsManagementRequest)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDResponse, AFXAppsManagementResponse,
                          p.property("resource",
                                     &AFXFetchRefreshedResourceWithIDResponse::resource_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDReport, AFXAppsManagementReport,
                          p.property("fractionCompleted",
                                     &AFXFetchRefreshedResourceWithIDReport::fractionCompleted_,
                                     {.defaultValue = 0.0});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchRefreshedResourceWithIDRequest, AFXAppsManagementRequest,
                          p.property("resourceID",
                                     &AFXFetchRefreshedResourceWithIDRequest::resourceID_);
                          p.property("priority", &AFXFetchRefreshedResourceWithIDRequest::priority_,
                                     {.defaultValue = std::uint64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(
    AFXFetchResourceDownloadPriorityChangerResponse, AFXAppsManagementResponse,
    p.property("priorityChanger",
               &AFXFetchResourceDownloadPriorityChangerResponse::priorityChanger_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchResourceDownloadPriorityChangerRequest, AFXAppsManagementRequest,
                          p.property("resourceID",
                                     &AFXFetchResourceDownloadPriorityChangerRequest::resourceID_);)
KT_DEFINE_REFLECTED_CLASS(AFXLaunchAppResponse, AFXAppsManagementResponse,
                          p.property("instance", &AFXLaunchAppResponse::instance_);)
KT_DEFINE_REFLECTED_CLASS(AFXLaunchAppRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXLaunchAppRequest::app_);)
KT_DEFINE_REFLECTED_CLASS(AFXMarkAppAsViewedResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXMarkAppAsViewedRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXMarkAppAsViewedRequest::app_);)
KT_DEFINE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXNoteTeaserDidLaunchRequest, AFXAppsManagementRequest,
                          p.property("appID", &AFXNoteTeaserDidLaunchRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceResponse, AFXAppsManagementResponse,
                          p.property("workflow",
                                     &AFXFetchTeaserWorkflowForInstanceResponse::workflow_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchTeaserWorkflowForInstanceRequest, AFXAppsManagementRequest,
                          p.property("instance",
                                     &AFXFetchTeaserWorkflowForInstanceRequest::instance_);)
KT_DEFINE_REFLECTED_CLASS(
    AFXInstallVendorAppInsteadOfInstanceResponse, AFXAppsManagementResponse,
    p.property("temporaryAppURL", &AFXInstallVendorAppInsteadOfInstanceResponse::temporaryAppURL_);)
KT_DEFINE_REFLECTED_CLASS(
    AFXInstallVendorAppInsteadOfInstanceRequest, AFXAppsManagementRequest,
    p.property("instance", &AFXInstallVendorAppInsteadOfInstanceRequest::instance_);
    p.property("shouldReplaceIfTeaserWillQuit",
               &AFXInstallVendorAppInsteadOfInstanceRequest::shouldReplaceIfTeaserWillQuit_,
               {.defaultValue = true});)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceResponse,
                          AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppInsteadOfInstanceRequest, AFXAppsManagementRequest,
                          p.property("instance",
                                     &AFXStopInstallVendorAppInsteadOfInstanceRequest::instance_);)
KT_DEFINE_REFLECTED_CLASS(AFXPrepareToReplaceTeaserAppInstanceResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXPrepareToReplaceTeaserAppInstanceRequest, AFXAppsManagementRequest,
    p.property("instance", &AFXPrepareToReplaceTeaserAppInstanceRequest::instance_);
    p.property("documentURLs", &AFXPrepareToReplaceTeaserAppInstanceRequest::documentURLs_,
               {.elementClasses = {&pf::Class::url}});
    p.property("shouldLaunch", &AFXPrepareToReplaceTeaserAppInstanceRequest::shouldLaunch_,
               {.defaultValue = true});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppWorkflowResponse, AFXAppsManagementResponse,
                          p.property("workflow", &AFXFetchAppWorkflowResponse::workflow_);)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppWorkflowRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXFetchAppWorkflowRequest::app_);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppResponse, AFXAppsManagementResponse,
                          p.property("instance", &AFXInstallVendorAppResponse::instance_);)
KT_DEFINE_REFLECTED_CLASS(AFXInstallVendorAppRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXInstallVendorAppRequest::app_);
                          p.property("shouldLaunch", &AFXInstallVendorAppRequest::shouldLaunch_,
                                     {.defaultValue = true});
                          p.property("installationIdentifier",
                                     &AFXInstallVendorAppRequest::installationIdentifier_);)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXStopInstallVendorAppRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXStopInstallVendorAppRequest::app_);
                          p.property("installationIdentifier",
                                     &AFXStopInstallVendorAppRequest::installationIdentifier_);)
KT_DEFINE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceResponse, AFXAppsManagementResponse,
                          p.property("vendorAppInstance",
                                     &AFXPlaceVendorAppInstanceResponse::vendorAppInstance_);)
KT_DEFINE_REFLECTED_CLASS(AFXPlaceVendorAppInstanceRequest, AFXAppsManagementRequest,
                          p.property("app", &AFXPlaceVendorAppInstanceRequest::app_);
                          p.property("documentURLs",
                                     &AFXPlaceVendorAppInstanceRequest::documentURLs_,
                                     {.elementClasses = {&pf::Class::url}});
                          p.property("shouldLaunch",
                                     &AFXPlaceVendorAppInstanceRequest::shouldLaunch_,
                                     {.defaultValue = true});)
KT_DEFINE_REFLECTED_CLASS(AFXRefreshStoreResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXRefreshStoreRequest, AFXAppsManagementRequest,
                          p.property("initiatedByUser", &AFXRefreshStoreRequest::initiatedByUser_,
                                     {.defaultValue = false});)
KT_DEFINE_REFLECTED_CLASS(AFXNoteAppDidLaunchResponse, AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(AFXNoteAppDidLaunchRequest, AFXAppsManagementRequest,
                          p.property("appID", &AFXNoteAppDidLaunchRequest::appID_,
                                     {.defaultValue = std::int64_t{0}});
                          p.property("versionID", &AFXNoteAppDidLaunchRequest::versionID_);)
KT_DEFINE_REFLECTED_CLASS(AFXUpdateRunningAppsWithAvailableUpdatesResponse,
                          AFXAppsManagementResponse)
KT_DEFINE_REFLECTED_CLASS(
    AFXUpdateRunningAppsWithAvailableUpdatesRequest, AFXAppsManagementRequest,
    p.property("runningApplications",
               &AFXUpdateRunningAppsWithAvailableUpdatesRequest::runningApplications_,
               {.elementClasses = {&AFXRunningApplication::staticClass}});
    p.property("additionalUserNotificationData",
               &AFXUpdateRunningAppsWithAvailableUpdatesRequest::additionalUserNotificationData_);)
KT_DEFINE_REFLECTED_CLASS(AFXSearchAppsWithStringResponse, AFXAppsManagementResponse,
                          p.property("searchResult",
                                     &AFXSearchAppsWithStringResponse::searchResult_,
                                     {.elementClasses = {&AFXAppSearchResult::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXSearchAppsWithStringRequest, AFXAppsManagementRequest,
                          p.property("searchString",
                                     &AFXSearchAppsWithStringRequest::searchString_);
                          p.property("limitCount", &AFXSearchAppsWithStringRequest::limitCount_,
                                     {.defaultValue = std::uint64_t{0}});
                          p.property("ignoreAppsWithoutInstance",
                                     &AFXSearchAppsWithStringRequest::ignoreAppsWithoutInstance_,
                                     {.defaultValue = true});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppCollectionsResponse, AFXAppsManagementResponse,
                          p.property("appCollections",
                                     &AFXFetchAppCollectionsResponse::appCollections_,
                                     {.elementClasses = {&AFXCodedAppCollection::staticClass}});)
KT_DEFINE_REFLECTED_CLASS(AFXFetchAppCollectionsRequest, AFXAppsManagementRequest)

const AFXRequestClasses& AFXAppsManagementService::requestClasses() {
    static const AFXRequestClasses classes{
        AFXRequestClassInfo::of<AFXFetchAppsRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppByIDRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppByBundleIdRequest>(),
        AFXRequestClassInfo::of<AFXFetchScreenshotsForAppVersionWithIDRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppInstancesRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppInstancesWithAppIDRequest>(),
        AFXRequestClassInfo::of<AFXPrepareResourcesForAppRequest>(),
        AFXRequestClassInfo::of<AFXInstallTeaserAppWithIDRequest>(),
        AFXRequestClassInfo::of<AFXInstallAbsentTeaserAppsRequest>(),
        AFXRequestClassInfo::of<AFXFetchInternalUpdateRequest>(),
        AFXRequestClassInfo::of<AFXCleanupAfterInternalUpdateRequest>(),
        AFXRequestClassInfo::of<AFXFetchRefreshedResourceWithIDRequest>(),
        AFXRequestClassInfo::of<AFXFetchResourceDownloadPriorityChangerRequest>(),
        AFXRequestClassInfo::of<AFXLaunchAppRequest>(),
        AFXRequestClassInfo::of<AFXMarkAppAsViewedRequest>(),
        AFXRequestClassInfo::of<AFXNoteTeaserDidLaunchRequest>(),
        AFXRequestClassInfo::of<AFXFetchTeaserWorkflowForInstanceRequest>(),
        AFXRequestClassInfo::of<AFXInstallVendorAppInsteadOfInstanceRequest>(),
        AFXRequestClassInfo::of<AFXStopInstallVendorAppInsteadOfInstanceRequest>(),
        AFXRequestClassInfo::of<AFXPrepareToReplaceTeaserAppInstanceRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppWorkflowRequest>(),
        AFXRequestClassInfo::of<AFXInstallVendorAppRequest>(),
        AFXRequestClassInfo::of<AFXStopInstallVendorAppRequest>(),
        AFXRequestClassInfo::of<AFXPlaceVendorAppInstanceRequest>(),
        AFXRequestClassInfo::of<AFXRefreshStoreRequest>(),
        AFXRequestClassInfo::of<AFXNoteAppDidLaunchRequest>(),
        AFXRequestClassInfo::of<AFXUpdateRunningAppsWithAvailableUpdatesRequest>(),
        AFXRequestClassInfo::of<AFXSearchAppsWithStringRequest>(),
        AFXRequestClassInfo::of<AFXFetchAppCollectionsRequest>(),
    };
    return classes;
}

void AFXFetchAppsRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                           ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppsForCollectionWithID(
        collectionID_,
        answerValue<AFXFetchAppsResponse, pf::Set>(
            std::move(responseHandler),
            [](AFXFetchAppsResponse& response, const pf::Set& value) { response.setApps(value); }));
}

void AFXFetchAppByIDRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                              ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppWithID(
        appID_, answerValue<AFXFetchAppByIDResponse, pf::Ref<AFXCodedApp>>(
                    std::move(responseHandler),
                    [](AFXFetchAppByIDResponse& response, const pf::Ref<AFXCodedApp>& value) {
                        response.setApp(value);
                    }));
}

void AFXFetchAppByBundleIdRequest::performOnService(AFXBaseService& service,
                                                    ReportHandler reportHandler,
                                                    ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppWithBundleId(
        bundleId_, answerValue<AFXFetchAppByBundleIdResponse, pf::Ref<AFXCodedApp>>(
                       std::move(responseHandler),
                       [](AFXFetchAppByBundleIdResponse& response,
                          const pf::Ref<AFXCodedApp>& value) { response.setApp(value); }));
}

void AFXFetchScreenshotsForAppVersionWithIDRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchScreenshotsForAppWithID(
        appID_, appVersionID_,
        answerValue<AFXFetchScreenshotsForAppVersionWithIDResponse, pf::Array>(
            std::move(responseHandler),
            [](AFXFetchScreenshotsForAppVersionWithIDResponse& response, const pf::Array& value) {
                response.setScreenshots(value);
            }));
}

void AFXFetchAppInstancesRequest::performOnService(AFXBaseService& service,
                                                   ReportHandler reportHandler,
                                                   ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppInstancesWithCallback(answerValue<AFXFetchAppInstancesResponse, pf::Set>(
        std::move(responseHandler), [](AFXFetchAppInstancesResponse& response,
                                       const pf::Set& value) { response.setAppInstances(value); }));
}

void AFXFetchAppInstancesWithAppIDRequest::performOnService(AFXBaseService& service,
                                                            ReportHandler reportHandler,
                                                            ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppInstancesWithAppID(
        appID_, answerValue<AFXFetchAppInstancesWithAppIDResponse, pf::Set>(
                    std::move(responseHandler),
                    [](AFXFetchAppInstancesWithAppIDResponse& response, const pf::Set& value) {
                        response.setAppInstances(value);
                    }));
}

void AFXPrepareResourcesForAppRequest::performOnService(AFXBaseService& service,
                                                        ReportHandler reportHandler,
                                                        ResponseHandler responseHandler) {
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    const auto reports = [reportHandler](double fractionCompleted) {
        if (!reportHandler)
            return;  // the sender wants no progress
        auto report = pf::make<AFXPrepareResourcesForAppReport>();
        report->setFractionCompleted(fractionCompleted);
        reportHandler(report);
    };
    target->prepareResourcesForApp(app_, priority_, reports,
                                   answerValue<AFXPrepareResourcesForAppResponse, pf::Set>(
                                       std::move(responseHandler),
                                       [](AFXPrepareResourcesForAppResponse& response,
                                          const pf::Set& value) { response.setResources(value); }));
}

void AFXInstallTeaserAppWithIDRequest::performOnService(AFXBaseService& service,
                                                        ReportHandler reportHandler,
                                                        ResponseHandler responseHandler) {
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    const auto reports = [reportHandler](bool didFetchRequiredData, double fractionCompleted) {
        if (!reportHandler)
            return;  // the sender wants no progress
        auto report = pf::make<AFXInstallTeaserAppWithIDReport>();
        report->setDidFetchRequiredData(didFetchRequiredData);
        report->setFractionCompleted(fractionCompleted);
        reportHandler(report);
    };
    target->installTeaserAppWithID(
        appID_, reports, options_,
        answerValue<AFXInstallTeaserAppWithIDResponse, pf::Ref<AFXAppInstance>>(
            std::move(responseHandler),
            [](AFXInstallTeaserAppWithIDResponse& response, const pf::Ref<AFXAppInstance>& value) {
                response.setInstalledAppInstance(value);
            }));
}

void AFXInstallAbsentTeaserAppsRequest::performOnService(AFXBaseService& service,
                                                         ReportHandler reportHandler,
                                                         ResponseHandler responseHandler) {
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    const auto reports = [reportHandler](bool didFetchRequiredData,
                                         std::int64_t numberOfSuccessfullyInstalledTeaserApps,
                                         double fractionCompleted) {
        if (!reportHandler)
            return;  // the sender wants no progress
        auto report = pf::make<AFXInstallAbsentTeaserAppsReport>();
        report->setDidFetchRequiredData(didFetchRequiredData);
        report->setNumberOfSuccessfullyInstalledTeaserApps(numberOfSuccessfullyInstalledTeaserApps);
        report->setFractionCompleted(fractionCompleted);
        reportHandler(report);
    };
    target->installAbsentTeaserAppsWithReportHandler(
        reports, options_,
        answerValue<AFXInstallAbsentTeaserAppsResponse, pf::Set>(
            std::move(responseHandler),
            [](AFXInstallAbsentTeaserAppsResponse& response, const pf::Set& value) {
                response.setInstalledAppInstances(value);
            }));
}

void AFXFetchInternalUpdateRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchInternalUpdateForVersion(
        currentVersion_,
        answerValue<AFXFetchInternalUpdateResponse, pf::Ref<AFXCodedInternalUpdateResource>>(
            std::move(responseHandler), [](AFXFetchInternalUpdateResponse& response,
                                           const pf::Ref<AFXCodedInternalUpdateResource>& value) {
                response.setResource(value);
            }));
}

void AFXCleanupAfterInternalUpdateRequest::performOnService(AFXBaseService& service,
                                                            ReportHandler reportHandler,
                                                            ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->cleanupAfterInternalUpdateWithCallback(
        answerErrorOrEmpty<AFXCleanupAfterInternalUpdateResponse>(std::move(responseHandler)));
}

void AFXFetchRefreshedResourceWithIDRequest::performOnService(AFXBaseService& service,
                                                              ReportHandler reportHandler,
                                                              ResponseHandler responseHandler) {
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    const auto reports = [reportHandler](double fractionCompleted) {
        if (!reportHandler)
            return;  // the sender wants no progress
        auto report = pf::make<AFXFetchRefreshedResourceWithIDReport>();
        report->setFractionCompleted(fractionCompleted);
        reportHandler(report);
    };
    target->fetchRefreshedResourceWithID(
        resourceID_, priority_, reports,
        answerValue<AFXFetchRefreshedResourceWithIDResponse, pf::Ref<AFXCodedResource>>(
            std::move(responseHandler),
            [](AFXFetchRefreshedResourceWithIDResponse& response,
               const pf::Ref<AFXCodedResource>& value) { response.setResource(value); }));
}

void AFXFetchResourceDownloadPriorityChangerRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchDownloadPriorityChangerForResourceWithID(
        resourceID_, [responseHandler = std::move(responseHandler)](
                         const pf::Ref<AFXResourceDownloadPriorityHolder>& priorityChanger) {
            auto response = pf::make<AFXFetchResourceDownloadPriorityChangerResponse>();
            response->setPriorityChanger(priorityChanger);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        });
}

void AFXLaunchAppRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                           ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->launchApp(app_,
                      answerValue<AFXLaunchAppResponse, pf::Ref<AFXAppInstance>>(
                          std::move(responseHandler),
                          [](AFXLaunchAppResponse& response, const pf::Ref<AFXAppInstance>& value) {
                              response.setInstance(value);
                          }));
}

void AFXMarkAppAsViewedRequest::performOnService(AFXBaseService& service,
                                                 ReportHandler reportHandler,
                                                 ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->markAppAsViewed(
        app_, answerErrorOrEmpty<AFXMarkAppAsViewedResponse>(std::move(responseHandler)));
}

void AFXNoteTeaserDidLaunchRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->noteTeaserDidLaunchWithID(appID_);
    answerNow<AFXNoteTeaserDidLaunchResponse>(responseHandler);
}

void AFXFetchTeaserWorkflowForInstanceRequest::performOnService(AFXBaseService& service,
                                                                ReportHandler reportHandler,
                                                                ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchTeaserWorkflowForInstance(
        instance_,
        answerValue<AFXFetchTeaserWorkflowForInstanceResponse, pf::Ref<AFXTeaserWorkflow>>(
            std::move(responseHandler),
            [](AFXFetchTeaserWorkflowForInstanceResponse& response,
               const pf::Ref<AFXTeaserWorkflow>& value) { response.setWorkflow(value); }));
}

void AFXInstallVendorAppInsteadOfInstanceRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->installVendorAppInsteadOfInstance(
        instance_, shouldReplaceIfTeaserWillQuit_,
        answerValue<AFXInstallVendorAppInsteadOfInstanceResponse, pf::URL>(
            std::move(responseHandler),
            [](AFXInstallVendorAppInsteadOfInstanceResponse& response, const pf::URL& value) {
                response.setTemporaryAppURL(value);
            }));
}

void AFXStopInstallVendorAppInsteadOfInstanceRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->stopInstallVendorAppInsteadOfInstance(
        instance_, answerErrorOrEmpty<AFXStopInstallVendorAppInsteadOfInstanceResponse>(
                       std::move(responseHandler)));
}

void AFXPrepareToReplaceTeaserAppInstanceRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->prepareToReplaceTeaserAppInstance(
        instance_, shouldLaunch_, documentURLs_,
        answerErrorOrEmpty<AFXPrepareToReplaceTeaserAppInstanceResponse>(
            std::move(responseHandler)));
}

void AFXFetchAppWorkflowRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppWorkflowForApp(
        app_, answerValue<AFXFetchAppWorkflowResponse, pf::Ref<AFXAppWorkflow>>(
                  std::move(responseHandler),
                  [](AFXFetchAppWorkflowResponse& response, const pf::Ref<AFXAppWorkflow>& value) {
                      response.setWorkflow(value);
                  }));
}

void AFXInstallVendorAppRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->installVendorApp(
        app_, shouldLaunch_, installationIdentifier_,
        answerValue<AFXInstallVendorAppResponse, pf::Ref<AFXAppInstance>>(
            std::move(responseHandler),
            [](AFXInstallVendorAppResponse& response, const pf::Ref<AFXAppInstance>& value) {
                response.setInstance(value);
            }));
}

void AFXStopInstallVendorAppRequest::performOnService(AFXBaseService& service,
                                                      ReportHandler reportHandler,
                                                      ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->stopInstallVendorApp(
        app_, installationIdentifier_, answerErrorOrEmpty<AFXStopInstallVendorAppResponse>(std::move(responseHandler)));
}

void AFXPlaceVendorAppInstanceRequest::performOnService(AFXBaseService& service,
                                                        ReportHandler reportHandler,
                                                        ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->placeVendorAppInstance(
        app_, shouldLaunch_, documentURLs_,
        answerValue<AFXPlaceVendorAppInstanceResponse, pf::Ref<AFXVendorAppInstance>>(
            std::move(responseHandler), [](AFXPlaceVendorAppInstanceResponse& response,
                                           const pf::Ref<AFXVendorAppInstance>& value) {
                response.setVendorAppInstance(value);
            }));
}

void AFXRefreshStoreRequest::performOnService(AFXBaseService& service, ReportHandler reportHandler,
                                              ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->refreshStoreInitiatedByUser(
        initiatedByUser_, answerErrorOrEmpty<AFXRefreshStoreResponse>(std::move(responseHandler)));
}

void AFXNoteAppDidLaunchRequest::performOnService(AFXBaseService& service,
                                                  ReportHandler reportHandler,
                                                  ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->noteAppDidLaunchWithID(appID_, versionID_);
    answerNow<AFXNoteAppDidLaunchResponse>(responseHandler);
}

void AFXUpdateRunningAppsWithAvailableUpdatesRequest::performOnService(
    AFXBaseService& service, ReportHandler reportHandler, ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->updateRunningApplicationsWithAvailableUpdates(
        runningApplications_, additionalUserNotificationData_,
        answerEmpty<AFXUpdateRunningAppsWithAvailableUpdatesResponse>(std::move(responseHandler)));
}

void AFXSearchAppsWithStringRequest::performOnService(AFXBaseService& service,
                                                      ReportHandler reportHandler,
                                                      ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->searchAppsWithString(
        searchString_, ignoreAppsWithoutInstance_, limitCount_,
        answerValue<AFXSearchAppsWithStringResponse, pf::Array>(
            std::move(responseHandler),
            [](AFXSearchAppsWithStringResponse& response, const pf::Array& value) {
                response.setSearchResult(value);
            }));
}

void AFXFetchAppCollectionsRequest::performOnService(AFXBaseService& service,
                                                     ReportHandler reportHandler,
                                                     ResponseHandler responseHandler) {
    KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
    auto* target = serviceFor<AFXAppsManagementService>(service, *this, responseHandler);
    if (!target)
        return;
    target->fetchAppCollectionsWithCallback(answerValue<AFXFetchAppCollectionsResponse, pf::Set>(
        std::move(responseHandler),
        [](AFXFetchAppCollectionsResponse& response, const pf::Set& value) {
            response.setAppCollections(value);
        }));
}
