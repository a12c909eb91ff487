#include "AppsManagement/AFXAppsManagementServer.h"

PF_DEFINE_CLASS(AFXAppsManagementServer, AFXRegularManagementServer, c.abstract();)

pf::Ref<pf::Error> AFXAppsManagementServer::unsupportedOperation(std::string_view operation) const {
    return afx_makeErrorOfMissingServiceNamed(interprocessServiceName(), operation);
}

void AFXAppsManagementServer::fetchAppsForCollectionWithID(const std::optional<std::int64_t>&,
                                                           AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppsForCollectionWithID"));
}

void AFXAppsManagementServer::fetchAppWithID(std::int64_t,
                                             AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppWithID"));
}

void AFXAppsManagementServer::fetchAppWithBundleId(
    const std::string&, AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppWithBundleId"));
}

void AFXAppsManagementServer::fetchScreenshotsForAppWithID(std::int64_t, const std::string&,
                                                           AFXResultCallback<pf::Array> callback) {
    if (callback)
        callback(unsupportedOperation("fetchScreenshotsForAppWithID"));
}

void AFXAppsManagementServer::fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppInstancesWithCallback"));
}

void AFXAppsManagementServer::fetchAppInstancesWithAppID(std::int64_t,
                                                         AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppInstancesWithAppID"));
}

void AFXAppsManagementServer::prepareResourcesForApp(const pf::Ref<AFXCodedApp>&, std::uint64_t,
                                                     std::function<void(double)>,
                                                     AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("prepareResourcesForApp"));
}

void AFXAppsManagementServer::installTeaserAppWithID(
    std::int64_t, std::function<void(bool, double)>, std::uint64_t,
    AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    if (callback)
        callback(unsupportedOperation("installTeaserAppWithID"));
}

void AFXAppsManagementServer::installAbsentTeaserAppsWithReportHandler(
    std::function<void(bool, std::int64_t, double)>, std::uint64_t,
    AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("installAbsentTeaserAppsWithReportHandler"));
}

void AFXAppsManagementServer::fetchInternalUpdateForVersion(
    const std::string&, AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchInternalUpdateForVersion"));
}

void AFXAppsManagementServer::cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("cleanupAfterInternalUpdateWithCallback"));
}

void AFXAppsManagementServer::fetchRefreshedResourceWithID(
    const std::string&, std::uint64_t, std::function<void(double)>,
    AFXResultCallback<pf::Ref<AFXCodedResource>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchRefreshedResourceWithID"));
}

void AFXAppsManagementServer::fetchDownloadPriorityChangerForResourceWithID(
    const std::string&,
    std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) {
    unsupportedOperation("fetchDownloadPriorityChangerForResourceWithID");
    if (callback)
        callback(nullptr);
}

void AFXAppsManagementServer::launchApp(const pf::Ref<AFXCodedApp>&,
                                        AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    if (callback)
        callback(unsupportedOperation("launchApp"));
}

void AFXAppsManagementServer::markAppAsViewed(const pf::Ref<AFXCodedApp>&,
                                              AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("markAppAsViewed"));
}

void AFXAppsManagementServer::noteTeaserDidLaunchWithID(std::int64_t) {
    unsupportedOperation("noteTeaserDidLaunchWithID");
}

void AFXAppsManagementServer::fetchTeaserWorkflowForInstance(
    const pf::Ref<AFXTeaserAppInstance>&, AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchTeaserWorkflowForInstance"));
}

void AFXAppsManagementServer::installVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>&, bool, AFXResultCallback<pf::URL> callback) {
    if (callback)
        callback(unsupportedOperation("installVendorAppInsteadOfInstance"));
}

void AFXAppsManagementServer::stopInstallVendorAppInsteadOfInstance(
    const pf::Ref<AFXTeaserAppInstance>&, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("stopInstallVendorAppInsteadOfInstance"));
}

void AFXAppsManagementServer::prepareToReplaceTeaserAppInstance(
    const pf::Ref<AFXTeaserAppInstance>&, bool, const pf::Array&, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("prepareToReplaceTeaserAppInstance"));
}

void AFXAppsManagementServer::fetchAppWorkflowForApp(
    const pf::Ref<AFXCodedApp>&, AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppWorkflowForApp"));
}

void AFXAppsManagementServer::installVendorApp(
    const pf::Ref<AFXCodedApp>&, bool, const std::string&, AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
    if (callback)
        callback(unsupportedOperation("installVendorApp"));
}

void AFXAppsManagementServer::stopInstallVendorApp(const pf::Ref<AFXCodedApp>&,
                                                   const std::string&, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("stopInstallVendorApp"));
}

void AFXAppsManagementServer::placeVendorAppInstance(
    const pf::Ref<AFXCodedApp>&, bool, const pf::Array&,
    AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) {
    if (callback)
        callback(unsupportedOperation("placeVendorAppInstance"));
}

void AFXAppsManagementServer::refreshStoreInitiatedByUser(bool, AFXErrorCallback callback) {
    if (callback)
        callback(unsupportedOperation("refreshStoreInitiatedByUser"));
}

void AFXAppsManagementServer::noteAppDidLaunchWithID(std::int64_t, const std::string&) {
    unsupportedOperation("noteAppDidLaunchWithID");
}

void AFXAppsManagementServer::updateRunningApplicationsWithAvailableUpdates(
    const pf::Set&, const pf::Data&, AFXDoneCallback callback) {
    unsupportedOperation("updateRunningApplicationsWithAvailableUpdates");
    if (callback)
        callback();
}

void AFXAppsManagementServer::searchAppsWithString(const std::string&, bool, std::uint64_t,
                                                   AFXResultCallback<pf::Array> callback) {
    if (callback)
        callback(unsupportedOperation("searchAppsWithString"));
}

void AFXAppsManagementServer::fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) {
    if (callback)
        callback(unsupportedOperation("fetchAppCollectionsWithCallback"));
}
