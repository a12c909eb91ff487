// The management catalogue tests' second process: hosts fixture servers of the five
// management services and answers every operation from fixtures derived from its arguments,
// so the tests can check both directions of each exchange.
//
//   afx-management-test-service serve
//       prints "ready" once the services listen, then serves until it is killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "AppsManagement/AFXAppSearchResult.h"
#include "AppsManagement/AFXAppsManagementServer.h"
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"
#include "ManagementTests/ManagementFixtures.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Recommendations/AFXRecommendationsServer.h"
#include "RemoteConfiguration/AFXRemoteConfigurationServer.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"
#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "SystemManagement/AFXSystemManagementServer.h"
#include "UIManagement/AFXUIManagementServer.h"

namespace {

using namespace afx::test;

// Each fixture uses its own code in this test domain, so a test can tell which operation's failing
// branch it reached. The codes are 11 to 15 for system operations and 21 to 25 for apps
// operations.
pf::Ref<pf::Error> fixtureError(std::int64_t code) {
    return pf::Error::make("com.quorix.tests.fixture", code, "fixture error");
}

// Operations without a completion have no answer to check, so they report what they received
// instead. This posts a distributed notification whose object is the operation name and whose user
// info holds the arguments as one string, under kManagementCallArgumentsKey. The test process's
// CallLog collects these.
void tellCall(std::string_view operation, const std::string& arguments) {
    pf::Dictionary userInfo;
    userInfo.set(pf::Value(std::string(kManagementCallArgumentsKey)), pf::Value(arguments));
    pf::DistributedNotificationCenter::defaultCenter().post(kManagementCallNotification,
                                                            std::string(operation), userInfo, true);
}

// Used to spell booleans into fixture names and logged arguments, so that a test compares readable
// text.
std::string yesNo(bool value) {
    return value ? "yes" : "no";
}

// The backend ID is derived from the account name, so "grace" gives "backend-grace", and the token
// is fixed. The identifier must not be null, because its account name is read.
pf::Ref<AFXCustomer> customerWithID(pf::Ref<AFXCustomerID> identifier) {
    AFXCustomer::Fields fields;
    fields.identifier = std::move(identifier);
    fields.backendID = "backend-" + fields.identifier->accountName();
    fields.token = "token";
    return AFXCustomer::make(std::move(fields));
}

// The identifier gives both the download URL under the fixture host and the resource identifier.
// So "7-2" yields a URL ending in "/7-2" and the identifier "7-2".
template <class Resource>
pf::Ref<Resource> resourceNamed(const std::string& identifier) {
    auto resource = AFXCodedResource::resourceWithDownloadURL<Resource>(
        *pf::URL::fromString("https://cdn.example.com/" + identifier));
    resource->setIdentifier(identifier);
    return resource;
}

// Keeps no state. Every answer follows from the arguments alone, so a test predicts the result
// from what it sent, and a wrong answer shows an argument was lost or changed in transit.
class FixtureSystemServer : public AFXSystemManagementServer {
    PF_DECLARE_CLASS(FixtureSystemServer)

public:
    void fetchCurrentEnvironmentUpdated(
        bool isUpdated, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override {
        // isUpdated picks the host, which becomes the manifest name the tests read back.
        callback(environmentNamed(isUpdated ? "updated.example.com" : "current.example.com"));
    }
    // Keeps the requested environment ID, while the name shows whether the update flag arrived.
    void fetchEnvironmentWithIDIsUpdated(
        const pf::Ref<AFXEnvironmentID>& environmentID, bool isUpdated,
        AFXResultCallback<pf::Ref<AFXEnvironment>> callback) override {
        callback(environmentNamed(isUpdated ? "updated.example.com" : "cached.example.com",
                                  environmentID));
    }
    void pokeWithCallback(AFXDoneCallback callback) override { callback(); }
    // Fails with 11 only when the user initiated the check. Otherwise it completes with no error.
    void checkForUpdatesInitiatedByUser(bool initiatedByUser, AFXErrorCallback callback) override {
        callback(initiatedByUser ? fixtureError(11) : nullptr);
    }
    // Succeeds only for account "ada" with the termination dialog shown. A null ID, another
    // account, or no dialog each fails with 12.
    void signOutCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool showTerminationDialog,
                               AFXErrorCallback callback) override {
        callback(customerID && customerID->accountName() == "ada" && showTerminationDialog
                     ? nullptr
                     : fixtureError(12));
    }
    // Fails with 13 only when forced.
    void uninstallQuorixForce(bool force, AFXErrorCallback callback) override {
        callback(force ? fixtureError(13) : nullptr);
    }
    // No completion exists, so the auth token is logged, or "none" for null credentials.
    void signInWithCredentials(const pf::Ref<AFXCustomerCredentials>& credentials) override {
        tellCall("signInWithCredentials", credentials ? credentials->authToken() : "none");
    }
    // Every argument is encoded in the account name, in this order: style, updated, may destroy,
    // running application. The environment is always the default one.
    void fetchCurrentCustomerUpdated(bool isUpdated, bool canDestroyInvalidCustomer,
                                     const pf::Ref<AFXRunningApplication>& runningApplication,
                                     std::int64_t presentationStyle,
                                     AFXResultCallback<pf::Ref<AFXCustomer>> callback) override {
        const std::string name = "style" + std::to_string(presentationStyle) + "-" +
                                 yesNo(isUpdated) + "-" + yesNo(canDestroyInvalidCustomer) + "-" +
                                 (runningApplication ? "app" : "noapp");
        callback(
            customerWithID(AFXCustomerID::make(name, AFXEnvironmentID::defaultEnvironmentID())));
    }
    // Without isUpdated it fails with 15, so a cached fetch can be told from a forced one. With
    // it, the customer is built from the ID as sent.
    void fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool isUpdated,
                             AFXResultCallback<pf::Ref<AFXCustomer>> callback) override {
        if (!isUpdated)
            return callback(fixtureError(15));
        callback(customerWithID(customerID));
    }
    // The timeout is cut to whole seconds: customer "grace" with 5.0 gives "cabinet-grace-5". The
    // customer must not be null.
    void fetchCustomerCabinetAccessToken(const pf::Ref<AFXCustomer>& customer,
                                         double timeoutInterval,
                                         AFXResultCallback<std::string> callback) override {
        callback("cabinet-" + customer->accountName() + "-" +
                 std::to_string(static_cast<int>(timeoutInterval)));
    }
    void fetchCustomerIdentityWithID(
        const pf::Ref<AFXCustomerID>& customerID,
        AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) override {
        callback(AFXCustomerIdentity::make(customerID, "Name of " + customerID->accountName()));
    }
    // Both activity operations log the tier name, the reason, and whether a stream ID came along,
    // for example "QuorixTests installing on a stream".
    void startActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                     const std::optional<pf::UUID>& streamID) override {
        tellCall("startActivity", activity->tierName() + " " + activity->reason() +
                                      (streamID ? " on a stream" : " without stream"));
    }
    void stopActivityReportStreamID(const pf::Ref<AFXActivity>& activity,
                                    const std::optional<pf::UUID>& streamID) override {
        tellCall("stopActivity", activity->tierName() + " " + activity->reason() +
                                     (streamID ? " on a stream" : " without stream"));
    }
    // Always consents, so a false seen by a test cannot have come from this server.
    void prepareWholeSystemForTerminationWithCallback(std::function<void(bool)> callback) override {
        callback(true);
    }
    void fetchSignInWorkflowWithCallback(
        AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) override {
        callback(AFXSignInWorkflow::make());
    }
    // Logs the error's code, or "none", before completing, so a test checks both the argument and
    // the reply.
    void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) override {
        tellCall("presentError", error ? std::to_string(error->code()) : "none");
        callback();
    }
    void notifyFinderSyncExtensionLaunchedWithCallback(AFXDoneCallback callback) override {
        callback();
    }
    void tearDownServiceWithCallback(std::function<void(bool)> callback) override {
        callback(true);
    }
    // A fixed status of 3 lets a test check that an integer crosses unchanged.
    void fetchStartUpStatusWithCallback(AFXResultCallback<std::int64_t> callback) override {
        callback(std::int64_t{3});
    }
    void showSignInWithPresentationStyle(std::int64_t presentationStyle,
                                         AFXDoneCallback callback) override {
        tellCall("showSignInWithPresentationStyle", std::to_string(presentationStyle));
        callback();
    }
    // The uninstall type is passed as the argument after "--type".
    void fetchUninstallerExecutableInfoWithType(
        std::int64_t uninstallType,
        AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) override {
        callback(AFXExecutableInfo::makeWithPathArguments(
            "/opt/quorix/uninstall", {"--type", std::to_string(uninstallType)}));
    }
    // Echoes canAskUser as the permission and derives the key from the reason, so reason 1 gives
    // "key-1".
    void fetchConsumptiveInternetUsagePermissionWithReason(
        std::uint64_t reason, bool canAskUser,
        std::function<void(bool, const std::optional<std::string>&)> callback) override {
        callback(canAskUser, "key-" + std::to_string(reason));
    }
    void cancelConsumptiveInternetUsagePermission(const std::string& cancellationKey) override {
        tellCall("cancelConsumptiveInternetUsagePermission", cancellationKey);
    }
    // Succeeds only when the token is "device-token" and both the customer and the environment ID
    // arrive. Otherwise it fails with 14.
    void saveAPNSDeviceToken(const std::string& deviceToken, const pf::Ref<AFXCustomer>& customer,
                             const pf::Ref<AFXEnvironmentID>& environmentID,
                             AFXErrorCallback callback) override {
        callback(deviceToken == "device-token" && customer && environmentID ? nullptr
                                                                            : fixtureError(14));
    }
};
PF_DEFINE_CLASS(FixtureSystemServer, AFXSystemManagementServer)

class FixtureAppsServer : public AFXAppsManagementServer {
    PF_DECLARE_CLASS(FixtureAppsServer)

public:
    // With a collection ID it returns one app whose ID is ten times that ID, so 3 gives app 30.
    // Without one it returns apps 1 and 2.
    void fetchAppsForCollectionWithID(const std::optional<std::int64_t>& collectionID,
                                      AFXResultCallback<pf::Set> callback) override {
        if (collectionID)
            return callback(pf::Set{pf::Value(appWithID(*collectionID * 10))});
        callback(pf::Set{pf::Value(appWithID(1)), pf::Value(appWithID(2))});
    }
    void fetchAppWithID(std::int64_t appID,
                        AFXResultCallback<pf::Ref<AFXCodedApp>> callback) override {
        callback(appWithID(appID));
    }
    // Returns app 5 carrying the bundle ID it received.
    void fetchAppWithBundleId(const std::string& bundleId,
                              AFXResultCallback<pf::Ref<AFXCodedApp>> callback) override {
        auto app = appWithID(5);
        app->bundleIdentifier_ = bundleId;
        callback(app);
    }
    // The resource identifier joins the app ID and version ID, so 7 and "2" give "7-2".
    void fetchScreenshotsForAppWithID(std::int64_t appID, const std::string& appVersionID,
                                      AFXResultCallback<pf::Array> callback) override {
        callback(pf::Array{pf::Value(resourceNamed<AFXCodedScreenshotResource>(
            std::to_string(appID) + "-" + appVersionID))});
    }
    // A vendor instance of app 7 and a teaser instance of app 8, so a test sees both instance
    // classes decoded from one set.
    void fetchAppInstancesWithCallback(AFXResultCallback<pf::Set> callback) override {
        callback(pf::Set{
            pf::Value(
                AFXVendorAppInstance::makeWithAppIDURLAppVersionID(7, bundleURL(7), "1.0", "1")),
            pf::Value(AFXTeaserAppInstance::makeWithAppIDURLVersion(8, bundleURL(8), "1.0"))});
    }
    void fetchAppInstancesWithAppID(std::int64_t appID,
                                    AFXResultCallback<pf::Set> callback) override {
        callback(pf::Set{pf::Value(AFXVendorAppInstance::makeWithAppIDURLAppVersionID(
            appID, bundleURL(appID), "1.0", "1"))});
    }
    // Sends two reports, 0.5 and then 1.0, before the completion, so a test sees the reports
    // arrive ahead of the result. The resource name carries the app ID and priority: app 4 with
    // priority 2 gives "res-4-2".
    void prepareResourcesForApp(const pf::Ref<AFXCodedApp>& app, std::uint64_t priority,
                                std::function<void(double)> reportHandler,
                                AFXResultCallback<pf::Set> callback) override {
        reportHandler(0.5);
        reportHandler(1.0);
        callback(pf::Set{pf::Value(resourceNamed<AFXCodedAppIconResource>(
            "res-" + std::to_string(app->identifier_) + "-" + std::to_string(priority)))});
    }
    // The result's app ID packs the app ID and the options, so app 3 with options 2 gives 302. The
    // bundle stays in app 3's folder.
    void installTeaserAppWithID(std::int64_t appID, std::function<void(bool, double)> reportHandler,
                                std::uint64_t options,
                                AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override {
        reportHandler(true, 0.5);
        callback(pf::Ref<AFXAppInstance>(AFXTeaserAppInstance::makeWithAppIDURLVersion(
            appID * 100 + static_cast<std::int64_t>(options), bundleURL(appID), "1.0")));
    }
    // Two reports, then one teaser instance whose app ID is the options value.
    void installAbsentTeaserAppsWithReportHandler(
        std::function<void(bool, std::int64_t, double)> reportHandler, std::uint64_t options,
        AFXResultCallback<pf::Set> callback) override {
        reportHandler(true, 1, 0.25);
        reportHandler(true, 2, 1.0);
        callback(pf::Set{pf::Value(AFXTeaserAppInstance::makeWithAppIDURLVersion(
            static_cast<std::int64_t>(options), bundleURL(1), "1.0"))});
    }
    // The name carries the current version, so "1.0" gives "update-after-1.0".
    void fetchInternalUpdateForVersion(
        const std::string& currentVersion,
        AFXResultCallback<pf::Ref<AFXCodedInternalUpdateResource>> callback) override {
        callback(resourceNamed<AFXCodedInternalUpdateResource>("update-after-" + currentVersion));
    }
    void cleanupAfterInternalUpdateWithCallback(AFXErrorCallback callback) override {
        callback(nullptr);
    }
    // One final report, then an identifier built from the resource ID and priority: "r" with
    // priority 2 gives "r-refreshed-2".
    void fetchRefreshedResourceWithID(
        const std::string& resourceID, std::uint64_t priority,
        std::function<void(double)> reportHandler,
        AFXResultCallback<pf::Ref<AFXCodedResource>> callback) override {
        reportHandler(1.0);
        callback(pf::Ref<AFXCodedResource>(resourceNamed<AFXCodedAppIconResource>(
            resourceID + "-refreshed-" + std::to_string(priority))));
    }
    // The holder carries the resource ID and a fixed 4.
    void fetchDownloadPriorityChangerForResourceWithID(
        const std::string& resourceID,
        std::function<void(const pf::Ref<AFXResourceDownloadPriorityHolder>&)> callback) override {
        callback(AFXResourceDownloadPriorityHolder::make(resourceID, 4));
    }
    // Returns a vendor instance of the app's own ID. The app must not be null.
    void launchApp(const pf::Ref<AFXCodedApp>& app,
                   AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override {
        callback(pf::Ref<AFXAppInstance>(AFXVendorAppInstance::makeWithAppIDURLAppVersionID(
            app->identifier_, bundleURL(app->identifier_), "1.0", "1")));
    }
    // Only app 9 succeeds. Any other app, or a null one, fails with 21.
    void markAppAsViewed(const pf::Ref<AFXCodedApp>& app, AFXErrorCallback callback) override {
        callback(app && app->identifier_ == 9 ? nullptr : fixtureError(21));
    }
    void noteTeaserDidLaunchWithID(std::int64_t appID) override {
        tellCall("noteTeaserDidLaunchWithID", std::to_string(appID));
    }
    // The workflow's app and install location come from the instance's app ID.
    void fetchTeaserWorkflowForInstance(
        const pf::Ref<AFXTeaserAppInstance>& instance,
        AFXResultCallback<pf::Ref<AFXTeaserWorkflow>> callback) override {
        callback(AFXTeaserWorkflow::makeWithAppInstanceAppWorkflow(
            instance, AFXAppWorkflow::makeWithAppIDInstallURL(instance->appID(),
                                                              bundleURL(instance->appID()))));
    }
    // The URL encodes the app ID and the flag, so app 8 with true gives "/tmp/vendor-8-yes.app".
    void installVendorAppInsteadOfInstance(const pf::Ref<AFXTeaserAppInstance>& instance,
                                           bool shouldReplaceIfTeaserWillQuit,
                                           AFXResultCallback<pf::URL> callback) override {
        callback(pf::URL::fileURLWithPath("/tmp/vendor-" + std::to_string(instance->appID()) + "-" +
                                          yesNo(shouldReplaceIfTeaserWillQuit) + ".app"));
    }
    void stopInstallVendorAppInsteadOfInstance(const pf::Ref<AFXTeaserAppInstance>& instance,
                                               AFXErrorCallback callback) override {
        // A null instance fails with 24.
        callback(instance ? nullptr : fixtureError(24));
    }
    void prepareToReplaceTeaserAppInstance(const pf::Ref<AFXTeaserAppInstance>&, bool shouldLaunch,
                                           const pf::Array& documentURLs,
                                           AFXErrorCallback callback) override {
        // Succeeds only with exactly one document URL and shouldLaunch false. Otherwise it fails
        // with 22.
        callback(documentURLs.size() == 1 && !shouldLaunch ? nullptr : fixtureError(22));
    }
    void fetchAppWorkflowForApp(const pf::Ref<AFXCodedApp>& app,
                                AFXResultCallback<pf::Ref<AFXAppWorkflow>> callback) override {
        auto workflow =
            AFXAppWorkflow::makeWithAppIDInstallURL(app->identifier_, bundleURL(app->identifier_));
        // Installing at 0.25, so a test can check that the state and progress fields cross the
        // process boundary.
        workflow->setState(AFXAppWorkflowState::Installing);
        workflow->setFractionCompleted(0.25);
        callback(workflow);
    }
    // Both tell whether the installation's identifier arrived: another one changes the answer.
    void installVendorApp(const pf::Ref<AFXCodedApp>& app, bool shouldLaunch,
                          const std::string& installationIdentifier,
                          AFXResultCallback<pf::Ref<AFXAppInstance>> callback) override {
        // Adds 1000 when launching and 5000 unless the identifier is "installation-217". App 9,
        // launching, with that identifier gives 1009; with any other identifier it gives 6009.
        const std::int64_t id = app->identifier_ + (shouldLaunch ? 1000 : 0) +
                                (installationIdentifier == "installation-217" ? 0 : 5000);
        callback(pf::Ref<AFXAppInstance>(
            AFXVendorAppInstance::makeWithAppIDURLAppVersionID(id, bundleURL(id), "1.0", "1")));
    }
    void stopInstallVendorApp(const pf::Ref<AFXCodedApp>& app, const std::string& installationIdentifier,
                              AFXErrorCallback callback) override {
        const bool named = installationIdentifier == "installation-217";
        // Fails with 25 only when the identifier matches and the app is not 9. A wrong identifier
        // makes it succeed.
        callback(app->identifier_ == 9 || !named ? nullptr : fixtureError(25));
    }
    void placeVendorAppInstance(
        const pf::Ref<AFXCodedApp>& app, bool shouldLaunch, const pf::Array& documentURLs,
        AFXResultCallback<pf::Ref<AFXVendorAppInstance>> callback) override {
        // The ID adds the document count, and 1000 when launching, so app 4 with two URLs and
        // launching gives 1006.
        const std::int64_t id = app->identifier_ + static_cast<std::int64_t>(documentURLs.size()) +
                                (shouldLaunch ? 1000 : 0);
        callback(AFXVendorAppInstance::makeWithAppIDURLAppVersionID(id, bundleURL(id), "1.0", "1"));
    }
    void refreshStoreInitiatedByUser(bool initiatedByUser, AFXErrorCallback callback) override {
        // Fails with 23 only when the user initiated the refresh.
        callback(initiatedByUser ? fixtureError(23) : nullptr);
    }
    void noteAppDidLaunchWithID(std::int64_t appID, const std::string& versionID) override {
        tellCall("noteAppDidLaunchWithID", std::to_string(appID) + " " + versionID);
    }
    void updateRunningApplicationsWithAvailableUpdates(const pf::Set& runningApplications,
                                                       const pf::Data& data,
                                                       AFXDoneCallback callback) override {
        // Logs the number of running applications and the byte count of the data, for example "2
        // 16".
        tellCall("updateRunningApplicationsWithAvailableUpdates",
                 std::to_string(runningApplications.size()) + " " + std::to_string(data.size()));
        callback();
    }
    // Returns limitCount results whose IDs start at ten times the search string's length. "ab"
    // with limit 3 gives 20, 21 and 22, and a zero limit gives an empty array. The score shows the
    // flag: 0.5 when ignoring apps without an instance, otherwise 0.25.
    void searchAppsWithString(const std::string& searchString, bool ignoreAppsWithoutInstance,
                              std::uint64_t limitCount,
                              AFXResultCallback<pf::Array> callback) override {
        pf::Array results;
        for (std::uint64_t i = 0; i < limitCount; ++i)
            results.push_back(pf::Value(AFXAppSearchResult::make(
                appWithID(static_cast<std::int64_t>(searchString.size() * 10 + i)),
                ignoreAppsWithoutInstance ? 0.5f : 0.25f)));
        callback(results);
    }
    void fetchAppCollectionsWithCallback(AFXResultCallback<pf::Set> callback) override {
        auto collection = AFXCodedAppCollection::make();
        // Collection 3 is the only one returned.
        collection->identifier_ = 3;
        callback(pf::Set{pf::Value(collection)});
    }
};
PF_DEFINE_CLASS(FixtureAppsServer, AFXAppsManagementServer)

class FixtureUIServer : public AFXUIManagementServer {
    PF_DECLARE_CLASS(FixtureUIServer)

public:
    void fetchCredentialsWithAccountName(
        const std::string& accountName, const pf::Ref<AFXRunningApplication>&,
        AFXResultCallback<pf::Ref<AFXCustomerCredentials>> callback) override {
        // The credentials' token is derived from the account name: "ada" gives "token-of-ada".
        callback(AFXCustomerCredentials::make(
            AFXCustomerID::make(accountName, AFXEnvironmentID::defaultEnvironmentID()),
            "token-of-" + accountName));
    }
    void presentError(const pf::Ref<pf::Error>& error, AFXDoneCallback callback) override {
        // Logged under "presentErrorUI", so it can be told apart from the system service's
        // presentError.
        tellCall("presentErrorUI", error ? std::to_string(error->code()) : "none");
        callback();
    }
    void presentUserNotificationOfKind(std::uint64_t kind) override {
        // The kind and the set sizes below are logged as numbers, since these operations have no
        // completion.
        tellCall("presentUserNotificationOfKind", std::to_string(kind));
    }
    void presentUserNotificationOfBrandNewApps(const pf::Set& brandNewApps) override {
        tellCall("presentUserNotificationOfBrandNewApps", std::to_string(brandNewApps.size()));
    }
    void presentUserNotificationOfUpdatedApps(const pf::Set& updatedApps) override {
        tellCall("presentUserNotificationOfUpdatedApps", std::to_string(updatedApps.size()));
    }
    void proposeToUpdateRunningApplications(
        const pf::Set& runningApplications, bool, const pf::Data&,
        std::function<void(const std::optional<pf::Set>&)> callback) override {
        // Echoes the running applications as the chosen set.
        callback(runningApplications);
    }
    void proposeToUninstallQuorixWithCallback(std::function<void(bool)> callback) override {
        callback(true);
    }
    void pokeWithCallback(AFXDoneCallback callback) override { callback(); }
    void presentAboutWindowWithCallback(AFXDoneCallback callback) override { callback(); }
    void askUserForConsumptiveInternetUsageWithReason(std::uint64_t reason,
                                                      std::function<void(bool)> callback) override {
        // Consents only for reason 2.
        callback(reason == 2);
    }
    void presentTerminationWindowWithReason(
        std::int64_t reason,
        std::function<void(bool, const std::optional<pf::Set>&)> callback) override {
        // Agrees only for reason 5, but always returns one URL that names the reason.
        callback(reason == 5, pf::Set{pf::Value(pf::URL::fileURLWithPath(
                                  "/Applications/Quit" + std::to_string(reason) + ".app"))});
    }
    void openOnlineHelpWithCallback(std::function<void(bool)> callback) override { callback(true); }
    void openFeedbackFormWithCallback(AFXDoneCallback callback) override { callback(); }
    void openCustomerWebAccount(const pf::Ref<AFXCustomer>& customer, bool openAddPaymentPage,
                                std::function<void(bool)> callback) override {
        // True only when a customer arrives and the add-payment page is asked for.
        callback(customer && openAddPaymentPage);
    }
    void changeStatusItemVisibilityToState(bool isVisible,
                                           std::function<void(bool)> callback) override {
        // Echoes the requested visibility.
        callback(isVisible);
    }
};
PF_DEFINE_CLASS(FixtureUIServer, AFXUIManagementServer)

class FixtureRecommendationsServer : public AFXRecommendationsServer {
    PF_DECLARE_CLASS(FixtureRecommendationsServer)

public:
    void fetchRecommendedAppForAppID(
        std::int64_t appID, AFXResultCallback<pf::Ref<AFXRecommendedApp>> callback) override {
        // Recommends the next two IDs after the app, so 10 gives 11 and 12.
        callback(AFXRecommendedApp::make(appID, {appID + 1, appID + 2}, "similar"));
    }
    void fetchWelcomeRecommendedAppsExcludingAppIDs(
        const pf::Set& appIDsToExclude, AFXResultCallback<pf::Array> callback) override {
        // The ID is 100 plus the number of excluded IDs, so a test can count what arrived.
        callback(pf::Array{pf::Value(AFXRecommendedApp::make(
            100 + static_cast<std::int64_t>(appIDsToExclude.size()), {}, "welcome"))});
    }
};
PF_DEFINE_CLASS(FixtureRecommendationsServer, AFXRecommendationsServer)

class FixtureRemoteConfigurationServer : public AFXRemoteConfigurationServer {
    PF_DECLARE_CLASS(FixtureRemoteConfigurationServer)

public:
    void fetchRemoteConfigurationWithCallback(
        AFXResultCallback<pf::Ref<AFXRemoteConfiguration>> callback) override {
        // Version "7" with a boolean setting and an array setting, so a test can check that mixed
        // values decode.
        pf::Dictionary settings;
        settings.set(pf::Value("should_show_referal_2.0_button"), pf::Value(true));
        settings.set(pf::Value("localization_containers"),
                     pf::Value(pf::Array{pf::Value("a"), pf::Value("b")}));
        callback(AFXRemoteConfiguration::make("7", settings));
    }
};
PF_DEFINE_CLASS(FixtureRemoteConfigurationServer, AFXRemoteConfigurationServer)

class FixtureDelegate : public AFXServicesFactoryDelegate {
public:
    // The delegate gives null for the current environment and customer.
    void servicesFactoryFetchCurrentEnvironment(
        AFXServicesFactory&,
        std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override {
        callback(nullptr);
    }
    void servicesFactoryFetchCurrentCustomer(
        AFXServicesFactory&, std::function<void(const pf::Ref<AFXCustomer>&)> callback) override {
        callback(nullptr);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Anything but the single argument "serve" prints the usage and exits with 2.
    if (argc != 2 || std::string(argv[1]) != "serve") {
        std::fprintf(stderr, "usage: %s serve\n", argv[0]);
        return 2;
    }
    const auto delegate = std::make_shared<FixtureDelegate>();
    // The factory lives in main's scope, which never ends, so its five fixture servers stay up
    // until the process is killed.
    const auto factory = AFXServicesFactory::make(
        {AFXRegularManagementServer::serviceClass<FixtureSystemServer>(),
         AFXRegularManagementServer::serviceClass<FixtureAppsServer>(),
         AFXRegularManagementServer::serviceClass<FixtureUIServer>(),
         AFXRegularManagementServer::serviceClass<FixtureRecommendationsServer>(),
         AFXRegularManagementServer::serviceClass<FixtureRemoteConfigurationServer>()},
        "QuorixAgent", delegate);
    std::printf("ready\n");
    // Standard output to a pipe is buffered. Without the flush, "ready" could sit in the buffer
    // while the test process waits to read it.
    std::fflush(stdout);
    // pause returns after each caught signal, so the loop keeps the process serving until a signal
    // ends it.
    for (;;)
        ::pause();
}
