/*
 * Implements each operation of the apps management service by passing its arguments to send, with
 * the request class given as the template argument. None of the methods does work of its own. What
 * is coded for each request, answer and progress report is fixed by those request classes, whose
 * keys the messages test checks against a fixed table. Callbacks and progress handlers are moved
 * into the request rather than copied. Only fetchAppsWithCallback reuses another operation instead
 * of sending directly.
 */
#include "AppsManagement/AFXAppsManagementClient.h"

#include "AppsManagement/AFXAppsManagementRequests.h"

// Registers the class with the pf class system, with AFXRegularManagementClient as its base.
PF_DEFINE_CLASS(AFXAppsManagementClient, AFXRegularManagementClient)

void AFXAppsManagementClient::fetchAppsForCollectionWithID(
    const std::optional<std::int64_t>& collectionID, AFXResultCallback<pf::Set> callback) {
    // A nullopt collectionID is passed through unchanged. Unlike the appID fields, the request
    // codes collectionID without a default, and fetchAppsWithCallback sends nullopt here to ask
    // for every app.
    send<AFXFetchAppsRequest>(collectionID, std::move(callback));
}

void AFXAppsManagementClient::fetchAppWithID(std::int64_t appID,
                                             AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    // appID is coded as a Number with default 0, so a peer that omits the key reads 0. The answer
    // is one AFXCodedApp under app.
    send<AFXFetchAppByIDRequest>(appID, std::move(callback));
}

void AFXAppsManagementClient::fetchAppWithBundleId(
    const std::string& bundleId, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    // The bundle ID is coded as a String with no default. The answer is the same AFXCodedApp shape
    // as fetching by numeric ID.
    send<AFXFetchAppByBundleIdRequest>(bundleId, std::move(callback));
}

void AFXAppsManagementClient::fetchScreenshotsForAppWithID(std::int64_t appID,
                                                           const std::string& appVersionID,
                                                           AFXResultCallback<pf::Array> callback) {
    // Both IDs are coded, and the answer is an Array of AFXCodedScreenshotResource for that app
    // version.
    send<AFXFetchScreenshotsForAppVersionWithIDRequest>(appID, appVersionID, std::move(callback));
}

void AFXAppsManagementClient::fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) {
    // Nothing but the callback is sent. The answer's Set may hold plain, teaser or vendor app
    // instances.
    send<AFXFetchAppInstancesRequest>(std::move(callback));
}

void AFXAppsManagementClient::fetchAppInstancesWithAppID(std::int64_t appID,
                                                         AFXResultCallback<pf::Set> callback) {
    // Gives the same answer shape as fetchAppInstancesWithCallback, but the request carries appID,
    // which defaults to 0 when absent.
    send<AFXFetchAppInstancesWithAppIDRequest>(appID, std::move(callback));
}

void AFXAppsManagementClient::prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app,
                                                     std::uint64_t priority,
                                                     std::function<void(double)> reportHandler,
                                                     AFXResultCallback<pf::Set> callback) {
    // reportHandler gets the fractionCompleted value of AFXPrepareResourcesForAppReport. The final
    // answer is a Set of AFXCodedResource.
    send<AFXPrepareResourcesForAppRequest>(app, priority, std::move(reportHandler),
                                           std::move(callback));
}

void AFXAppsManagementClient::installTeaserAppWithID(
    std::int64_t appID, std::function<void(bool, double)> reportHandler, std::uint64_t options,
    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    // The report class codes didFetchRequiredData and fractionCompleted, the two values
    // reportHandler takes. options is a Number defaulting to 0.
    send<AFXInstallTeaserAppWithIDRequest>(appID, std::move(reportHandler), options,
                                           std::move(callback));
}

void AFXAppsManagementClient::installAbsentTeaserAppsWithReportHandler(
    std::function<void(bool, std::int64_t, double)> reportHandler, std::uint64_t options,
    AFXResultCallback<pf::Set> callback) {
    // The report adds numberOfSuccessfullyInstalledTeaserApps to the two values the single-app
    // install reports. The response codes both apps and installedAppInstances.
    send<AFXInstallAbsentTeaserAppsRequest>(std::move(reportHandler), options, std::move(callback));
}

void AFXAppsManagementClient::fetchInternalUpdateForVersion(
    const std::string& currentVersion,
    AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) {
    // The answer is a single AFXCodedInternalUpdateResource under resource.
    send<AFXFetchInternalUpdateRequest>(currentVersion, std::move(callback));
}

void AFXAppsManagementClient::cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) {
    // Only an error comes back, because the response codes no keys of its own.
    send<AFXCleanupAfterInternalUpdateRequest>(std::move(callback));
}

void AFXAppsManagementClient::fetchRefreshedResourceWithID(
    const std::string& resourceID, std::uint64_t priority,
    std::function<void(double)> reportHandler,
    AFXResultCallback<pf::Ref<AFXCodedResource>> callback) {
    // priority is a Number defaulting to 0. Progress arrives as fractionCompleted reports, and the
    // answer is the refreshed AFXCodedResource.
    send<AFXFetchRefreshedResourceWithIDRequest>(resourceID, priority, std::move(reportHandler),
                                                 std::move(callback));
}

void AFXAppsManagementClient::fetchDownloadPriorityChangerForResourceWithID(
    const std::string& resourceID,
    std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) {
    // This callback takes only the holder. Unlike the AFXResultCallback operations, it has no
    // error argument.
    send<AFXFetchResourceDownloadPriorityChangerRequest>(resourceID, std::move(callback));
}

void AFXAppsManagementClient::launchApp(const pf::Ref<AFXCodedApp>& app,
                                        AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    // The answer is the AFXAppInstance that the launch produced.
    send<AFXLaunchAppRequest>(app, std::move(callback));
}

void AFXAppsManagementClient::markAppAsViewed(const pf::Ref<AFXCodedApp>& app,
                                              AFXErrorCallback callback) {
    // The response codes no keys, so the callback learns only whether an error occurred.
    send<AFXMarkAppAsViewedRequest>(app, std::move(callback));
}

void AFXAppsManagementClient::noteTeaserDidLaunchWithID(std::int64_t appID) {
    // No callback is passed, so the caller learns nothing of the outcome.
    send<AFXNoteTeaserDidLaunchRequest>(appID);
}

void AFXAppsManagementClient::fetchTeaserWorkflowForInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance,
    AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) {
    // The answer is an AFXTeaserWorkflow under workflow.
    send<AFXFetchTeaserWorkflowForInstanceRequest>(instance, std::move(callback));
}

void AFXAppsManagementClient::installVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, bool shouldReplaceIfTeaserWillQuit,
    AFXResultCallback<pf::URL> callback) {
    // shouldReplaceIfTeaserWillQuit defaults to 1 when a peer omits it. The answer is the
    // temporaryAppURL.
    send<AFXInstallVendorAppInsteadOfInstanceRequest>(instance, shouldReplaceIfTeaserWillQuit,
                                                      std::move(callback));
}

void AFXAppsManagementClient::stopInstallVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, AFXErrorCallback callback) {
    // This sends the same teaser instance that was given to installVendorAppInsteadOfInstance.
    send<AFXStopInstallVendorAppInsteadOfInstanceRequest>(instance, std::move(callback));
}

void AFXAppsManagementClient::prepareToReplaceTeaserAppInstance(
    const pf::Ref<AFXTeaserAppInstance>& instance, bool shouldLaunch, const pf::Array& documentURLs,
    AFXErrorCallback callback) {
    // documentURLs may hold only URLs. shouldLaunch defaults to 1.
    send<AFXPrepareToReplaceTeaserAppInstanceRequest>(instance, shouldLaunch, documentURLs,
                                                      std::move(callback));
}

void AFXAppsManagementClient::fetchAppWorkflowForApp(
    const pf::Ref<AFXCodedApp>& app, AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) {
    // The answer is an AFXAppWorkflow, the same class that the workflow-changed notifications
    // carry.
    send<AFXFetchAppWorkflowRequest>(app, std::move(callback));
}

void AFXAppsManagementClient::installVendorApp(
    const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const std::string& installationIdentifier,
    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    // Keep installationIdentifier: stopInstallVendorApp sends the same app and identifier to name
    // the install it stops.
    send<AFXInstallVendorAppRequest>(app, shouldLaunch, installationIdentifier,
                                     std::move(callback));
}

void AFXAppsManagementClient::stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app,
                                                   const std::string& installationIdentifier,
                                                   AFXErrorCallback callback) {
    // The identifier must be the one given to installVendorApp for this app.
    send<AFXStopInstallVendorAppRequest>(app, installationIdentifier, std::move(callback));
}

void AFXAppsManagementClient::placeVendorAppInstance(
    const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const pf::Array& documentURLs,
    AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) {
    // The answer is the placed AFXVendorAppInstance. shouldLaunch defaults to 1.
    send<AFXPlaceVendorAppInstanceRequest>(app, shouldLaunch, documentURLs, std::move(callback));
}

void AFXAppsManagementClient::refreshStoreInitiatedByUser(bool initiatedByUser,
                                                          AFXErrorCallback callback) {
    // initiatedByUser is coded as a Number defaulting to 0.
    send<AFXRefreshStoreRequest>(initiatedByUser, std::move(callback));
}

void AFXAppsManagementClient::noteAppDidLaunchWithID(std::int64_t appID,
                                                     const std::string& versionID) {
    // Like noteTeaserDidLaunchWithID, no callback is passed. versionID is coded as a String with
    // no default.
    send<AFXNoteAppDidLaunchRequest>(appID, versionID);
}

void AFXAppsManagementClient::updateRunningApplicationsWithAvailableUpdates(
    const pf::Set& runningApplications, const pf::Data& additionalUserNotificationData,
    AFXDoneCallback callback) {
    // AFXDoneCallback carries no error. The set may hold only AFXRunningApplication objects.
    send<AFXUpdateRunningAppsWithAvailableUpdatesRequest>(
        runningApplications, additionalUserNotificationData, std::move(callback));
}

void AFXAppsManagementClient::searchAppsWithString(const std::string& searchString,
                                                   bool ignoreAppsWithoutInstance,
                                                   std::uint64_t limitCount,
                                                   AFXResultCallback<pf::Array> callback) {
    // ignoreAppsWithoutInstance defaults to 1 and limitCount to 0. Results come as an Array of
    // AFXAppSearchResult.
    send<AFXSearchAppsWithStringRequest>(searchString, ignoreAppsWithoutInstance, limitCount,
                                         std::move(callback));
}

void AFXAppsManagementClient::fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) {
    // The answer is a Set of AFXCodedAppCollection.
    send<AFXFetchAppCollectionsRequest>(std::move(callback));
}

void AFXAppsManagementClient::fetchAppsWithCallback(AFXResultCallback<pf::Set> callback) {
    // The call goes through the virtual fetchAppsForCollectionWithID, so a subclass that overrides
    // it also changes this shortcut.
    fetchAppsForCollectionWithID(std::nullopt, std::move(callback));
}
