#include "AppsManagement/AFXAppsManagementClient.h"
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

using namespace afx::management;

PF_DEFINE_CLASS(AFXAppsManagementClient, AFXRegularManagementClient)

void AFXAppsManagementClient::fetchAppsForCollectionWithID(
    const std::optional<std::int64_t>& collectionID, AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXFetchAppsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppsResponse, pf::Set>(
                result, [](const AFXFetchAppsResponse& response) { return response.apps(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCollectionID(collectionID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppWithID(std::int64_t appID,
                                             AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    auto request = makeRequestOfClass<AFXFetchAppByIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppByIDResponse, pf::Ref<AFXCodedApp>>(
                result, [](const AFXFetchAppByIDResponse& response) { return response.app(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppWithBundleId(
    const std::string& bundleId, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    auto request = makeRequestOfClass<AFXFetchAppByBundleIdRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppByBundleIdResponse, pf::Ref<AFXCodedApp>>(
                result,
                [](const AFXFetchAppByBundleIdResponse& response) { return response.app(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setBundleId(bundleId);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchScreenshotsForAppWithID(std::int64_t appID,
                                                           const std::string& appVersionID,
                                                           AFXResultCallback<pf::Array> callback) {
    auto request = makeRequestOfClass<AFXFetchScreenshotsForAppVersionWithIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchScreenshotsForAppVersionWithIDResponse, pf::Array>(
                result, [](const AFXFetchScreenshotsForAppVersionWithIDResponse& response) {
                    return response.screenshots();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    request->setAppVersionID(appVersionID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXFetchAppInstancesRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppInstancesResponse, pf::Set>(
                result, [](const AFXFetchAppInstancesResponse& response) {
                    return response.appInstances();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppInstancesWithAppID(std::int64_t appID,
                                                         AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXFetchAppInstancesWithAppIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppInstancesWithAppIDResponse, pf::Set>(
                result, [](const AFXFetchAppInstancesWithAppIDResponse& response) {
                    return response.appInstances();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app,
                                                     std::uint64_t priority,
                                                     std::function<void(double)> reportHandler,
                                                     AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXPrepareResourcesForAppRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXPrepareResourcesForAppResponse, pf::Set>(
                result, [](const AFXPrepareResourcesForAppResponse& response) {
                    return response.resources();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    request->setPriority(priority);
    performRequest(request,
                   reportsOfClass<AFXPrepareResourcesForAppReport>(
                       [reportHandler](const AFXPrepareResourcesForAppReport& report) {
                           if (reportHandler)
                               reportHandler(report.fractionCompleted());
                       }),
                   respond);
}

void AFXAppsManagementClient::installTeaserAppWithID(
    std::int64_t appID, std::function<void(bool, double)> reportHandler, std::uint64_t options,
    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    auto request = makeRequestOfClass<AFXInstallTeaserAppWithIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXInstallTeaserAppWithIDResponse, pf::Ref<AFXAppInstance>>(
                result, [](const AFXInstallTeaserAppWithIDResponse& response) {
                    return response.installedAppInstance();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    request->setOptions(options);
    performRequest(request,
                   reportsOfClass<AFXInstallTeaserAppWithIDReport>(
                       [reportHandler](const AFXInstallTeaserAppWithIDReport& report) {
                           if (reportHandler)
                               reportHandler(report.didFetchRequiredData(),
                                             report.fractionCompleted());
                       }),
                   respond);
}

void AFXAppsManagementClient::installAbsentTeaserAppsWithReportHandler(
    std::function<void(bool, std::int64_t, double)> reportHandler, std::uint64_t options,
    AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXInstallAbsentTeaserAppsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXInstallAbsentTeaserAppsResponse, pf::Set>(
                result, [](const AFXInstallAbsentTeaserAppsResponse& response) {
                    return response.installedAppInstances();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setOptions(options);
    performRequest(request,
                   reportsOfClass<AFXInstallAbsentTeaserAppsReport>(
                       [reportHandler](const AFXInstallAbsentTeaserAppsReport& report) {
                           if (reportHandler)
                               reportHandler(report.didFetchRequiredData(),
                                             report.numberOfSuccessfullyInstalledTeaserApps(),
                                             report.fractionCompleted());
                       }),
                   respond);
}

void AFXAppsManagementClient::fetchInternalUpdateForVersion(
    const std::string& currentVersion,
    AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) {
    auto request = makeRequestOfClass<AFXFetchInternalUpdateRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchInternalUpdateResponse,
                                     pf::Ref<AFXCodedInternalUpdateResource>>(
                result, [](const AFXFetchInternalUpdateResponse& response) {
                    return response.resource();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setCurrentVersion(currentVersion);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXCleanupAfterInternalUpdateRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchRefreshedResourceWithID(
    const std::string& resourceID, std::uint64_t priority,
    std::function<void(double)> reportHandler,
    AFXResultCallback<pf::Ref<AFXCodedResource>> callback) {
    auto request = makeRequestOfClass<AFXFetchRefreshedResourceWithIDRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(
                valueOfResponse<AFXFetchRefreshedResourceWithIDResponse, pf::Ref<AFXCodedResource>>(
                    result, [](const AFXFetchRefreshedResourceWithIDResponse& response) {
                        return response.resource();
                    }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setResourceID(resourceID);
    request->setPriority(priority);
    performRequest(request,
                   reportsOfClass<AFXFetchRefreshedResourceWithIDReport>(
                       [reportHandler](const AFXFetchRefreshedResourceWithIDReport& report) {
                           if (reportHandler)
                               reportHandler(report.fractionCompleted());
                       }),
                   respond);
}

void AFXAppsManagementClient::fetchDownloadPriorityChangerForResourceWithID(
    const std::string& resourceID,
    std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) {
    auto request = makeRequestOfClass<AFXFetchResourceDownloadPriorityChangerRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (!callback)
            return;
        const auto response = responseOf<AFXFetchResourceDownloadPriorityChangerResponse>(result);
        callback(response ? response->priorityChanger() : nullptr);
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setResourceID(resourceID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::launchApp(const pf::Ref<AFXCodedApp>& app,
                                        AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    auto request = makeRequestOfClass<AFXLaunchAppRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXLaunchAppResponse, pf::Ref<AFXAppInstance>>(
                result, [](const AFXLaunchAppResponse& response) { return response.instance(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::markAppAsViewed(const pf::Ref<AFXCodedApp>& app,
                                              AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXMarkAppAsViewedRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::noteTeaserDidLaunchWithID(std::int64_t appID) {
    auto request = makeRequestOfClass<AFXNoteTeaserDidLaunchRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchTeaserWorkflowForInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance,
    AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) {
    auto request = makeRequestOfClass<AFXFetchTeaserWorkflowForInstanceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchTeaserWorkflowForInstanceResponse,
                                     pf::Ref<AFXTeaserWorkflow>>(
                result, [](const AFXFetchTeaserWorkflowForInstanceResponse& response) {
                    return response.workflow();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInstance(instance);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::installVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, bool shouldReplaceIfTeaserWillQuit,
    AFXResultCallback<pf::URL> callback) {
    auto request = makeRequestOfClass<AFXInstallVendorAppInsteadOfInstanceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXInstallVendorAppInsteadOfInstanceResponse, pf::URL>(
                result, [](const AFXInstallVendorAppInsteadOfInstanceResponse& response) {
                    return response.temporaryAppURL();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInstance(instance);
    request->setShouldReplaceIfTeaserWillQuit(shouldReplaceIfTeaserWillQuit);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::stopInstallVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXStopInstallVendorAppInsteadOfInstanceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInstance(instance);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::prepareToReplaceTeaserAppInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, bool shouldLaunch, const pf::Array& documentURLs,
    AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXPrepareToReplaceTeaserAppInstanceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInstance(instance);
    request->setShouldLaunch(shouldLaunch);
    request->setDocumentURLs(documentURLs);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppWorkflowForApp(
    const pf::Ref<AFXCodedApp>& app, AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) {
    auto request = makeRequestOfClass<AFXFetchAppWorkflowRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppWorkflowResponse, pf::Ref<AFXAppWorkflow>>(
                result,
                [](const AFXFetchAppWorkflowResponse& response) { return response.workflow(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::installVendorApp(
    const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const std::string& installationIdentifier,
    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    auto request = makeRequestOfClass<AFXInstallVendorAppRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXInstallVendorAppResponse, pf::Ref<AFXAppInstance>>(
                result,
                [](const AFXInstallVendorAppResponse& response) { return response.instance(); }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    request->setShouldLaunch(shouldLaunch);
    request->setInstallationIdentifier(installationIdentifier);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app,
                                                   const std::string& installationIdentifier,
                                                   AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXStopInstallVendorAppRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    request->setInstallationIdentifier(installationIdentifier);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::placeVendorAppInstance(
    const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const pf::Array& documentURLs,
    AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) {
    auto request = makeRequestOfClass<AFXPlaceVendorAppInstanceRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(
                valueOfResponse<AFXPlaceVendorAppInstanceResponse, pf::Ref<AFXVendorAppInstance>>(
                    result, [](const AFXPlaceVendorAppInstanceResponse& response) {
                        return response.vendorAppInstance();
                    }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setApp(app);
    request->setShouldLaunch(shouldLaunch);
    request->setDocumentURLs(documentURLs);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::refreshStoreInitiatedByUser(bool initiatedByUser,
                                                          AFXErrorCallback callback) {
    auto request = makeRequestOfClass<AFXRefreshStoreRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(result.error());
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setInitiatedByUser(initiatedByUser);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::noteAppDidLaunchWithID(std::int64_t appID,
                                                     const std::string& versionID) {
    auto request = makeRequestOfClass<AFXNoteAppDidLaunchRequest>();
    const auto respond = [](const AFXInterprocessRequest::Result&) {
    };  // the answer is not waited for
    if (!request)
        return respond(servicesFactoryGone());
    request->setAppID(appID);
    request->setVersionID(versionID);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::updateRunningApplicationsWithAvailableUpdates(
    const pf::Set& runningApplications, const pf::Data& additionalUserNotificationData,
    AFXDoneCallback callback) {
    auto request = makeRequestOfClass<AFXUpdateRunningAppsWithAvailableUpdatesRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result&) {
        if (callback)
            callback();
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setRunningApplications(runningApplications);
    request->setAdditionalUserNotificationData(additionalUserNotificationData);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::searchAppsWithString(const std::string& searchString,
                                                   bool ignoreAppsWithoutInstance,
                                                   std::uint64_t limitCount,
                                                   AFXResultCallback<pf::Array> callback) {
    auto request = makeRequestOfClass<AFXSearchAppsWithStringRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXSearchAppsWithStringResponse, pf::Array>(
                result, [](const AFXSearchAppsWithStringResponse& response) {
                    return response.searchResult();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    request->setSearchString(searchString);
    request->setIgnoreAppsWithoutInstance(ignoreAppsWithoutInstance);
    request->setLimitCount(limitCount);
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) {
    auto request = makeRequestOfClass<AFXFetchAppCollectionsRequest>();
    const auto respond = [callback](const AFXInterprocessRequest::Result& result) {
        if (callback)
            callback(valueOfResponse<AFXFetchAppCollectionsResponse, pf::Set>(
                result, [](const AFXFetchAppCollectionsResponse& response) {
                    return response.appCollections();
                }));
    };
    if (!request)
        return respond(servicesFactoryGone());
    performRequest(request, nullptr, respond);
}

void AFXAppsManagementClient::fetchAppsWithCallback(AFXResultCallback<pf::Set> callback) {
    fetchAppsForCollectionWithID(std::nullopt, std::move(callback));
}
