/*
 * Declares the shared interface of the apps management service: one virtual method per operation.
 * Each method by default calls afx::management::answerUnsupported with the service name, its own
 * name from __func__ and its completion. A server subclass overrides the operations it supports,
 * and each request class in requestClasses() calls one operation on the serving object.
 * Completions come as a result or error, an error alone, a done signal, or a plain value, and two
 * operations take none. The server test shows the default answer depends on this shape: the
 * missing-service error where an error can be carried, the request's empty response elsewhere.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "AppsManagement/AFXAppSearchResult.h"
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"
#include "Platform/Foundation/Array.h"
#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Set.h"
#include "Platform/Foundation/URL.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's apps management service (one per environment): the
// catalogue, app instances, resources with progress, teaser and vendor installations. Each
// answers the missing-service error (or, where its completion takes no error, its empty answer)
// until the serving object implements it.
// Thread rule: implementations are thread-safe and call back on any queue; progress handlers may be
// called on another queue than the completion.
class AFXAppsManagementService {
public:
    // Passed with every default answer, and exposed by the server as its interprocess service
    // name.
    static constexpr std::string_view serviceName = AFXAppsManagementServiceName;
    // Virtual because servers derive from this class alongside AFXRegularManagementServer and may
    // be destroyed through it.
    virtual ~AFXAppsManagementService() = default;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    // This is the pattern for every operation. The default forwards the service name, its own name
    // via __func__ and the completion to answerUnsupported, and the completion's type selects
    // which overload is called.
    virtual void fetchAppsForCollectionWithID(const std::optional<std::int64_t>& /*collectionID*/,
                                              AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchAppWithID(std::int64_t /*appID*/,
                                AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchAppWithBundleId(const std::string& /*bundleId*/,
                                      AFXResultCallback<pf::Ref<AFXCodedApp>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // Takes an app version ID as well, matching the request class named for the app version.
    virtual void fetchScreenshotsForAppWithID(std::int64_t /*appID*/,
                                              const std::string& /*appVersionID*/,
                                              AFXResultCallback<pf::Array> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchAppInstancesWithAppID(std::int64_t /*appID*/,
                                            AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The default ignores the report handler, so an unsupported operation sends no reports: the
    // server test expects a single error answer even though this request has a report class.
    virtual void prepareResourcesForApp(const pf::Ref<AFXCodedApp>& /*app*/,
                                        std::uint64_t /*priority*/,
                                        std::function<void(double)> /*reportHandler*/,
                                        AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The default does not use the report handler or options.
    virtual void installTeaserAppWithID(std::int64_t /*appID*/,
                                        std::function<void(bool, double)> /*reportHandler*/,
                                        std::uint64_t /*options*/,
                                        AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The report handler takes a bool, an int64 and a double per report; the default never calls
    // it.
    virtual void installAbsentTeaserAppsWithReportHandler(
        std::function<void(bool, std::int64_t, double)> /*reportHandler*/,
        std::uint64_t /*options*/, AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchInternalUpdateForVersion(
        const std::string& /*currentVersion*/,
        AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // An error-only completion: the default answers the missing-service error through it, as the
    // server test expects for this request.
    virtual void cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchRefreshedResourceWithID(
        const std::string& /*resourceID*/, std::uint64_t /*priority*/,
        std::function<void(double)> /*reportHandler*/,
        AFXResultCallback<pf::Ref<AFXCodedResource>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The completion takes only a holder and has no error to carry, so the default cannot report
    // missing service. The server test expects the empty
    // AFXFetchResourceDownloadPriorityChangerResponse here.
    virtual void fetchDownloadPriorityChangerForResourceWithID(
        const std::string& /*resourceID*/,
        std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void launchApp(const pf::Ref<AFXCodedApp>& /*app*/,
                           AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void markAppAsViewed(const pf::Ref<AFXCodedApp>& /*app*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // No completion at all: answerUnsupported gets only the names. The request still gets
    // AFXNoteTeaserDidLaunchResponse as its answer in the server test.
    virtual void noteTeaserDidLaunchWithID(std::int64_t /*appID*/) {
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void fetchTeaserWorkflowForInstance(
        const pf::Ref<AFXTeaserAppInstance>& /*instance*/,
        AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void installVendorAppInsteadOfInstance(
        const pf::Ref<AFXTeaserAppInstance>& /*instance*/, bool /*shouldReplaceIfTeaserWillQuit*/,
        AFXResultCallback<pf::URL> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void stopInstallVendorAppInsteadOfInstance(
        const pf::Ref<AFXTeaserAppInstance>& /*instance*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void prepareToReplaceTeaserAppInstance(
        const pf::Ref<AFXTeaserAppInstance>& /*instance*/, bool /*shouldLaunch*/,
        const pf::Array& /*documentURLs*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchAppWorkflowForApp(const pf::Ref<AFXCodedApp>& /*app*/,
                                        AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The caller names its installation with an identifier of its own choosing (a UUID); a
    // stop naming it applies only to the installation that request started.
    virtual void installVendorApp(const pf::Ref<AFXCodedApp>& /*app*/, bool /*shouldLaunch*/,
                                  const std::string& /*installationIdentifier*/,
                                  AFXResultCallback<pf::Ref<AFXAppInstance>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void stopInstallVendorApp(const pf::Ref<AFXCodedApp>& /*app*/,
                                      const std::string& /*installationIdentifier*/,
                                      AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // Answers with a vendor instance, unlike installVendorApp, which answers with a general app
    // instance.
    virtual void placeVendorAppInstance(const pf::Ref<AFXCodedApp>& /*app*/, bool /*shouldLaunch*/,
                                        const pf::Array& /*documentURLs*/,
                                        AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The default does not read initiatedByUser; the completion carries only an error.
    virtual void refreshStoreInitiatedByUser(bool /*initiatedByUser*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // Like noteTeaserDidLaunchWithID, this has no completion; the server test expects
    // AFXNoteAppDidLaunchResponse.
    virtual void noteAppDidLaunchWithID(std::int64_t /*appID*/, const std::string& /*versionID*/) {
        afx::management::answerUnsupported(serviceName, __func__);
    }
    // AFXDoneCallback carries no error, so in the server test the default's answer is the empty
    // AFXUpdateRunningAppsWithAvailableUpdatesResponse.
    virtual void updateRunningApplicationsWithAvailableUpdates(
        const pf::Set& /*runningApplications*/, const pf::Data& /*additionalUserNotificationData*/,
        AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // Answers the missing-service error; the default reads neither the search string, the filter
    // flag nor the limit.
    virtual void searchAppsWithString(const std::string& /*searchString*/,
                                      bool /*ignoreAppsWithoutInstance*/,
                                      std::uint64_t /*limitCount*/,
                                      AFXResultCallback<pf::Array> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The 29th operation, matching the 29 request classes the catalogue holds.
    virtual void fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
};
