/*
 * Declares a client that implements the apps management service interface on top of the regular
 * management client base. Two statics give the interprocess service name and the ID class its
 * requests are addressed with. An override hands the base the service's catalogue of request,
 * response and report classes, which is the catalogue the messages test walks. The operations
 * mirror the service interface one for one, with a shortcut for fetching every app added on top.
 */
#pragma once

#include <string_view>

#include "AppsManagement/AFXAppsManagementService.h"
#include "SpecificTools/Interprocess/AFXEnvironmentServiceID.h"
#include "SpecificTools/Services/AFXRegularManagementClient.h"

// The typed client of the apps management service of one environment. Each operation sends one
// request; operations with progress always ask for reports (so the service can send them) and hand
// each to the caller's handler when there is one. Reports that arrive after the answer are dropped.
// Thread rule: thread-safe; callbacks run on the queue the answer arrives on, progress on the
// reports' queue.
class AFXAppsManagementClient : public AFXRegularManagementClient, public AFXAppsManagementService {
    // Declares the class to the pf class system; the matching definition names
    // AFXRegularManagementClient as its base.
    PF_DECLARE_CLASS(AFXAppsManagementClient)

public:
    // Exposes serviceName as a string_view without copying it, so the client and the service use
    // one name.
    static std::string_view interprocessServiceName() { return serviceName; }
    // The requests' serviceID property accepts only this class. The messages test shows that a
    // request carrying a global service ID fails to decode.
    static const pf::Class& serviceIDClass() { return AFXEnvironmentServiceID::staticClass(); }

    // Each override below matches one request class in requestClasses(). A new operation needs its
    // request, response and any report class there, plus an entry in the messages test's expected
    // table, or that test fails on the size check.
    void fetchAppsForCollectionWithID(const std::optional<std::int64_t>& collectionID,
                                      AFXResultCallback<pf::Set> callback) override;
    void fetchAppWithID(std::int64_t appID,
                        AFXResultCallback<pf::Ref<AFXCodedApp>> callback) override;
    void fetchAppWithBundleId(const std::string& bundleId,
                              AFXResultCallback<pf::Ref<AFXCodedApp>> callback) override;
    void fetchScreenshotsForAppWithID(std::int64_t appID, const std::string& appVersionID,
                                      AFXResultCallback<pf::Array> callback) override;
    void fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) override;
    void fetchAppInstancesWithAppID(std::int64_t appID,
                                    AFXResultCallback<pf::Set> callback) override;
    // Operations that take a reportHandler have a report class in the catalogue, and the handler's
    // parameters carry that report's fields.
    void prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app, std::uint64_t priority,
                                std::function<void(double)> reportHandler,
                                AFXResultCallback<pf::Set> callback) override;
    // options is coded as a Number defaulting to 0. The answer is one AFXAppInstance.
    void installTeaserAppWithID(std::int64_t appID, std::function<void(bool, double)> reportHandler,
                                std::uint64_t options,
                                AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override;
    // The handler takes three values, matching the three keys its report codes.
    void installAbsentTeaserAppsWithReportHandler(
        std::function<void(bool, std::int64_t, double)> reportHandler, std::uint64_t options,
        AFXResultCallback<pf::Set> callback) override;
    void fetchInternalUpdateForVersion(
        const std::string& currentVersion,
        AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) override;
    // Only an error is returned; the response codes no keys.
    void cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) override;
    void fetchRefreshedResourceWithID(
        const std::string& resourceID, std::uint64_t priority,
        std::function<void(double)> reportHandler,
        AFXResultCallback<pf::Ref<AFXCodedResource>> callback) override;
    // The callback has no error parameter, unlike every AFXResultCallback operation.
    void fetchDownloadPriorityChangerForResourceWithID(
        const std::string& resourceID,
        std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) override;
    void launchApp(const pf::Ref<AFXCodedApp>& app,
                   AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override;
    void markAppAsViewed(const pf::Ref<AFXCodedApp>& app, AFXErrorCallback callback) override;
    // There is no callback, so the outcome never reaches the caller.
    void noteTeaserDidLaunchWithID(std::int64_t appID) override;
    void fetchTeaserWorkflowForInstance(
        const pf::Ref<AFXTeaserAppInstance>& instance,
        AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) override;
    void installVendorAppInsteadOfInstance(const pf::Ref<AFXTeaserAppInstance>& instance,
                                           bool shouldReplaceIfTeaserWillQuit,
                                           AFXResultCallback<pf::URL> callback) override;
    void stopInstallVendorAppInsteadOfInstance(const pf::Ref<AFXTeaserAppInstance>& instance,
                                               AFXErrorCallback callback) override;
    void prepareToReplaceTeaserAppInstance(const pf::Ref<AFXTeaserAppInstance>& instance,
                                           bool shouldLaunch, const pf::Array& documentURLs,
                                           AFXErrorCallback callback) override;
    void fetchAppWorkflowForApp(const pf::Ref<AFXCodedApp>& app,
                                AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) override;
    void installVendorApp(const pf::Ref<AFXCodedApp>& app, bool shouldLaunch,
                          const std::string& installationIdentifier,
                          AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override;
    void stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app,
                              const std::string& installationIdentifier,
                              AFXErrorCallback callback) override;
    void placeVendorAppInstance(const pf::Ref<AFXCodedApp>& app, bool shouldLaunch,
                                const pf::Array& documentURLs,
                                AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) override;
    // initiatedByUser defaults to 0 when a peer omits it.
    void refreshStoreInitiatedByUser(bool initiatedByUser, AFXErrorCallback callback) override;
    // This is fire-and-forget like noteTeaserDidLaunchWithID.
    void noteAppDidLaunchWithID(std::int64_t appID, const std::string& versionID) override;
    // AFXDoneCallback reports completion only, with no error.
    void updateRunningApplicationsWithAvailableUpdates(
        const pf::Set& runningApplications, const pf::Data& additionalUserNotificationData,
        AFXDoneCallback callback) override;
    // limitCount and ignoreAppsWithoutInstance have coded defaults of 0 and 1.
    void searchAppsWithString(const std::string& searchString, bool ignoreAppsWithoutInstance,
                              std::uint64_t limitCount,
                              AFXResultCallback<pf::Array> callback) override;
    // The answer is a Set of AFXCodedAppCollection.
    void fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) override;

    // fetchAppsForCollectionWithID without a collection: every app.
    void fetchAppsWithCallback(AFXResultCallback<pf::Set> callback);

protected:
    // Returns the service's static catalogue, which pairs each request class with its response
    // class and, for operations with progress, a report class.
    const AFXRequestClasses& clientRequestClasses() const override { return requestClasses(); }
};
