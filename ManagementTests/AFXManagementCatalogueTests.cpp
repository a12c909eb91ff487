// The five management catalogues between two processes: the typed clients here, fixture
// servers in afx-management-test-service. One table row per request class sends it through
// its client operation and checks what came back (the decoded response, its reports, or
// the arguments the service received for operations without an answer of their own).
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "AppsManagement/AFXAppSearchResult.h"
#include "AppsManagement/AFXAppsManagementClient.h"
#include "AppsManagement/AFXResourceDownloadPriorityHolder.h"
#include "ManagementTests/ManagementFixtures.h"
#include "ManagementTests/ManagementTestProcesses.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/IPC/DistributedNotificationCenter.h"
#include "Platform/IPC/Tests/PeerProcess.h"
#include "Recommendations/AFXRecommendationsClient.h"
#include "RemoteConfiguration/AFXRemoteConfigurationClient.h"
#include "SpecificTools/Catalogue/AFXCodedAppCollection.h"
#include "SpecificTools/Catalogue/AFXCodedInternalUpdateResource.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"
#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Interprocess/AFXCustomerServiceID.h"
#include "SpecificTools/Interprocess/Tests/InterprocessTestSupport.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "UIManagement/AFXUIManagementClient.h"
// Every request class, for the table.
#include "AppsManagement/AFXAppsManagementRequests.h"
#include "Recommendations/AFXRecommendationsRequests.h"
#include "RemoteConfiguration/AFXRemoteConfigurationRequests.h"
#include "SystemManagement/AFXSystemManagementRequests.h"
#include "UIManagement/AFXUIManagementRequests.h"

namespace {

using namespace afx::test;
using namespace std::chrono_literals;

// --- Describing what came back ---------------------------------------------------------------

std::string errorText(const pf::Ref<pf::Error>& error) {
    // Turns a possibly null error into a comparable string: a null error reads "ok" and any other
    // reads "error " plus its code, so an error with code 11 reads "error 11", which is what
    // several rows expect.
    return error ? "error " + std::to_string(error->code()) : "ok";
}

// Lets each row compare one string whatever the outcome: on success `describe` formats the value;
// on failure the error text appears instead, so a row expecting a value shows the error code in
// its failure message.
template <class T, class Describe>
std::string resultText(const KTValueOrError<T>& result, Describe describe) {
    return result.hasValue() ? describe(result.value()) : errorText(result.error());
}

// Takes the parts by value and sorts them, so sets whose iteration order may differ between runs
// still give one text. Plain string order applies: "teaser 8" comes before "vendor 7", and "10"
// before "2". Commas go only between parts, and no parts give "".
std::string joined(std::vector<std::string> parts) {
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

// "vendor 7,teaser 8": each instance's kind and app ID, sorted.
std::string instancesText(const pf::Set& instances) {
    // A member that is not an AFXAppInstance makes the whole text "not an instance", so the row
    // fails visibly. Any kind other than Vendor is written as "teaser".
    std::vector<std::string> parts;
    for (const pf::Value& member : instances) {
        const auto instance = member.objectAs<AFXAppInstance>();
        if (!instance)
            return "not an instance";
        parts.push_back(
            std::string(instance->kind() == AFXAppInstanceKind::Vendor ? "vendor " : "teaser ") +
            std::to_string(instance->appID()));
    }
    return joined(parts);
}

// Wraps the single instance in a one-member set so it uses the same format; a vendor instance of
// app 217 reads "vendor 217".
std::string instanceText(const pf::Ref<AFXAppInstance>& instance) {
    return instancesText(pf::Set{pf::Value(instance)});
}

// Each app's identifier_, sorted and joined, with the "apps " prefix; two apps 2 and 1 give "apps
// 1,2".
std::string appsText(const pf::Set& apps) {
    std::vector<std::string> parts;
    for (const pf::Value& member : apps)
        parts.push_back(std::to_string(member.objectAs<AFXCodedApp>()->identifier_));
    return "apps " + joined(parts);
}

// Each resource's identifier, sorted and joined with commas.
std::string resourcesText(const pf::Set& resources) {
    std::vector<std::string> parts;
    for (const pf::Value& member : resources)
        parts.push_back(member.objectAs<AFXCodedResource>()->identifier());
    return joined(parts);
}

// Written as the words that appear in the expected texts.
std::string boolText(bool value) {
    return value ? "true" : "false";
}

// --- The catalogue table -------------------------------------------------------------------

using Reply = std::function<void(std::string)>;

// One request class per row: `requestClass` names the row in failure messages and is checked
// against the services' catalogues; `send` runs one client operation and passes the formatted
// outcome to `reply`; `expected` is the exact text that must come back.
struct CatalogueRow {
    KTClassGetter requestClass;
    std::function<void(Clients&, Reply)> send;
    std::string expected;
};

// A customer in the default environment with a fixed backend ID and token, for operations that
// take a whole customer object.
pf::Ref<AFXCustomer> customerNamed(const std::string& accountName) {
    AFXCustomer::Fields fields;
    fields.identifier = AFXCustomerID::make(accountName, AFXEnvironmentID::defaultEnvironmentID());
    fields.backendID = "backend";
    fields.token = "token";
    return AFXCustomer::make(std::move(fields));
}

// A teaser instance with version "1.0" whose URL comes from `bundleURL` for the same app ID.
pf::Ref<AFXTeaserAppInstance> teaser(std::int64_t appID) {
    return AFXTeaserAppInstance::makeWithAppIDURLVersion(appID, bundleURL(appID), "1.0");
}

// A reply to a report handler: "reports <each report>; <answer>".
struct ReportTrail {
    // Held through a shared_ptr so the report handler and the completion lambda, which each
    // capture their own copy of the trail, append to and read the same vector.
    std::shared_ptr<std::vector<std::string>> reports =
        std::make_shared<std::vector<std::string>>();
    // Reports are joined with spaces before the answer: reports "0.5" and "1" with answer
    // "res-217-2" give "reports 0.5 1; res-217-2". With no reports the text is "reports ; " plus
    // the answer.
    std::string text(const std::string& answer) const {
        std::string all;
        for (const auto& report : *reports)
            all += (all.empty() ? "" : " ") + report;
        return "reports " + all + "; " + answer;
    }
};

std::string fraction(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Built once during static initialization; several rows send it, and the environment row checks
// that the identifier coming back equals it.
const pf::Ref<AFXEnvironmentID> kStagingID = environmentNamed("staging.example.com")->identifier();

// Rows for the system management client. Operations without a callback reply at once with what
// `calls->take` returns for that operation name, that is, the arguments the service received.
std::vector<CatalogueRow> systemManagementRows() {
    return {
        {&AFXFetchCurrentEnvironmentRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Asks for an updated environment; the answer is described by its endpoints
             // manifest's name.
             c.system->fetchCurrentEnvironmentUpdated(true, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& e) { return e->endpointsManifest()->name(); }));
             });
         },
         "updated.example.com"},
        {&AFXFetchEnvironmentWithIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Asks without updating, and adds whether the returned identifier equals the one
             // sent, so both the name and the identifier's round trip are checked.
             c.system->fetchEnvironmentWithIDIsUpdated(kStagingID, false, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& e) {
                     return e->endpointsManifest()->name() + " " +
                            boolText(e->identifier()->isEqual(*kStagingID));
                 }));
             });
         },
         "cached.example.com true"},
        {&AFXPokeRequest::staticClass,
         [](Clients& c, Reply reply) { c.system->pokeWithCallback([reply] { reply("done"); }); },
         "done"},
        {&AFXCheckForUpdatesRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Only the error is reported; "error 11" shows that an error's code crosses the
             // processes.
             c.system->checkForUpdatesInitiatedByUser(
                 true, [reply](const auto& e) { reply(errorText(e)); });
         },
         "error 11"},
        {&AFXSignOutCustomerRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Signs out a customer in the staging environment; success reads "ok".
             c.system->signOutCustomerWithID(AFXCustomerID::make("ada", kStagingID), true,
                                             [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
        {&AFXUninstallQuorixRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Forced uninstall; expected to come back as the error with code 13.
             c.system->uninstallQuorixForce(true, [reply](const auto& e) { reply(errorText(e)); });
         },
         "error 13"},
        {&AFXSignInWithCredentialsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // No callback: the reply is the recorded argument, and "secret" is the password
             // carried inside the credentials.
             c.system->signInWithCredentials(
                 AFXCustomerCredentials::make(AFXCustomerID::make("ada", kStagingID), "secret"));
             // Taken under the operation's name so this row reads only its own record.
             reply(c.calls->take("signInWithCredentials"));
         },
         "secret"},
        {&AFXFetchCurrentCustomerRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Sent with 2, true, false and a null app; the expected account name pairs with these
             // arguments.
             c.system->fetchCurrentCustomerUpdated(true, false, nullptr, 2, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& customer) { return customer->accountName(); }));
             });
         },
         "style2-yes-no-noapp"},
        {&AFXFetchCustomerWithIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The expected "grace backend-grace" checks both the account name and the backend ID
             // that came back for "grace".
             c.system->fetchCustomerWithID(
                 AFXCustomerID::make("grace", kStagingID), true, [reply](const auto& r) {
                     reply(resultText(r, [](const auto& customer) {
                         return customer->accountName() + " " + customer->backendID();
                     }));
                 });
         },
         "grace backend-grace"},
        {&AFXFetchCustomerCabinetAccessTokenRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Sends customer "ada" and 30; the expected token "cabinet-ada-30" contains both.
             c.system->fetchCustomerCabinetAccessToken(
                 customerNamed("ada"), 30, [reply](const auto& r) {
                     reply(resultText(r, [](const std::string& token) { return token; }));
                 });
         },
         "cabinet-ada-30"},
        {&AFXFetchCustomerIdentityRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Described by the identity's name, expected "Name of ada".
             c.system->fetchCustomerIdentityWithID(
                 AFXCustomerID::make("ada", kStagingID), [reply](const auto& r) {
                     reply(resultText(r, [](const auto& identity) { return identity->name(); }));
                 });
         },
         "Name of ada"},
        {&AFXStartActivityRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Fire-and-forget, like the stop row below: the recorded text includes the activity's
             // two strings.
             c.system->startActivity(AFXActivity::make("QuorixTests", "catalogue"));
             reply(c.calls->take("startActivity"));
         },
         "QuorixTests catalogue on a stream"},
        {&AFXStopActivityRequest::staticClass,
         [](Clients& c, Reply reply) {
             c.system->stopActivity(AFXActivity::make("QuorixTests", "stopping"));
             reply(c.calls->take("stopActivity"));
         },
         "QuorixTests stopping on a stream"},
        {&AFXPrepareWholeSystemForTerminationRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The callback's flag is written as "true" or "false".
             c.system->prepareWholeSystemForTerminationWithCallback(
                 [reply](bool can) { reply(boolText(can)); });
         },
         "true"},
        {&AFXFetchSignInWorkflowRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Described by the workflow's class name, so the decoded object's class is checked.
             c.system->fetchSignInWorkflowWithCallback([reply](const auto& r) {
                 reply(resultText(r, [](const auto& w) { return w->className(); }));
             });
         },
         "AFXSignInWorkflow"},
        {&AFXPresentErrorSystemManagementRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The completion is ignored; the row checks the recorded error code 42.
             c.system->presentError(pf::Error::make("com.quorix.tests", 42, "shown"), [] {});
             reply(c.calls->take("presentError"));
         },
         "42"},
        {&AFXFinderSyncExtensionLaunchRequest::staticClass,
         [](Clients& c, Reply reply) {
             // A callback without arguments reads "done".
             c.system->notifyFinderSyncExtensionLaunchedWithCallback([reply] { reply("done"); });
         },
         "done"},
        {&AFXTearDownServiceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The flag the service answered, expected "true".
             c.system->tearDownServiceWithCallback([reply](bool will) { reply(boolText(will)); });
         },
         "true"},
        {&AFXFetchStartUpStatusRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The start-up status as an integer, expected 3.
             c.system->fetchStartUpStatusWithCallback([reply](const auto& r) {
                 reply(resultText(r, [](std::int64_t s) { return std::to_string(s); }));
             });
         },
         "3"},
        {&AFXShowSignInRequest::staticClass,
         [](Clients& c, Reply reply) {
             c.system->showSignInWithPresentationStyle(4, [] {});
             reply(c.calls->take("showSignInWithPresentationStyle"));
         },
         "4"},
        {&AFXFetchUninstallerRequest::staticClass,
         [](Clients& c, Reply reply) {
             // `arguments().at(1)` reads the second argument, which throws if fewer than two came
             // back; expected "1" for type 1.
             c.system->fetchUninstallerExecutableInfoWithType(1, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& info) {
                     return info->path() + " " + info->arguments().at(1);
                 }));
             });
         },
         "/opt/quorix/uninstall 1"},
        {&AFXFetchConsumptiveInternetUsagePermissionRequest::staticClass,
         [](Clients& c, Reply reply) {
             // An absent key reads "null"; reason 6 is expected to give "key-6".
             c.system->fetchConsumptiveInternetUsagePermissionWithReason(
                 6, true, [reply](bool can, const std::optional<std::string>& key) {
                     reply(boolText(can) + " " + key.value_or("null"));
                 });
         },
         "true key-6"},
        {&AFXCancelConsumptiveInternetUsagePermissionRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The key from the row above is sent back and recorded as received.
             c.system->cancelConsumptiveInternetUsagePermission("key-6");
             reply(c.calls->take("cancelConsumptiveInternetUsagePermission"));
         },
         "key-6"},
        {&AFXSaveAPNSDeviceTokenRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Token, customer and environment together; success reads "ok".
             c.system->saveAPNSDeviceToken("device-token", customerNamed("ada"), kStagingID,
                                           [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
    };
}

// Rows for the apps management client, several of them with report handlers recorded through
// ReportTrail.
std::vector<CatalogueRow> appsManagementRows() {
    return {
        {&AFXFetchAppsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The set of apps, expected "apps 1,2".
             c.apps->fetchAppsWithCallback(
                 [reply](const auto& r) { reply(resultText(r, appsText)); });
         },
         "apps 1,2"},
        {&AFXFetchAppByIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Described by the app's name, expected "App 217" for ID 217.
             c.apps->fetchAppWithID(217, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& app) { return *app->name_; }));
             });
         },
         "App 217"},
        {&AFXFetchAppByBundleIdRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Identifier and bundle identifier together: "com.example.tidewell" is expected to
             // resolve to app 5.
             c.apps->fetchAppWithBundleId("com.example.tidewell", [reply](const auto& r) {
                 reply(resultText(r, [](const auto& app) {
                     return std::to_string(app->identifier_) + " " + *app->bundleIdentifier_;
                 }));
             });
         },
         "5 com.example.tidewell"},
        {&AFXFetchScreenshotsForAppVersionWithIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Only the first screenshot's identifier is described; "12-v3" pairs with the app ID
             // and version sent.
             c.apps->fetchScreenshotsForAppWithID(12, "v3", [reply](const auto& r) {
                 reply(resultText(r, [](const pf::Array& shots) {
                     return shots[0].objectAs<AFXCodedScreenshotResource>()->identifier();
                 }));
             });
         },
         "12-v3"},
        {&AFXFetchAppInstancesRequest::staticClass,
         [](Clients& c, Reply reply) {
             // All instances sorted, so "teaser 8" precedes "vendor 7".
             c.apps->fetchAppInstancesWithCallback(
                 [reply](const auto& r) { reply(resultText(r, instancesText)); });
         },
         "teaser 8,vendor 7"},
        {&AFXFetchAppInstancesWithAppIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Instances of app 217 only.
             c.apps->fetchAppInstancesWithAppID(
                 217, [reply](const auto& r) { reply(resultText(r, instancesText)); });
         },
         "vendor 217"},
        {&AFXPrepareResourcesForAppRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Each progress report is recorded as a fraction before the answer arrives; expected
             // "0.5" and then "1".
             ReportTrail trail;
             c.apps->prepareResourcesForApp(
                 appWithID(217), 2, [trail](double f) { trail.reports->push_back(fraction(f)); },
                 [reply, trail](const auto& r) {
                     reply(trail.text(resultText(r, resourcesText)));
                 });
         },
         "reports 0.5 1; res-217-2"},
        {&AFXInstallTeaserAppWithIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Reports join the fetched flag and the fraction with a slash, e.g. "true/0.5".
             ReportTrail trail;
             c.apps->installTeaserAppWithID(
                 4,
                 [trail](bool fetched, double f) {
                     // Appended to the vector shared with the completion.
                     trail.reports->push_back(boolText(fetched) + "/" + fraction(f));
                 },
                 3,
                 [reply, trail](const auto& r) { reply(trail.text(resultText(r, instanceText))); });
         },
         "reports true/0.5; teaser 403"},
        {&AFXInstallAbsentTeaserAppsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Each report has three parts, fetched/installed count/fraction: "true/1/0.25" then
             // "true/2/1".
             ReportTrail trail;
             c.apps->installAbsentTeaserAppsWithReportHandler(
                 [trail](bool fetched, std::int64_t installed, double f) {
                     trail.reports->push_back(boolText(fetched) + "/" + std::to_string(installed) +
                                              "/" + fraction(f));
                 },
                 6,
                 [reply, trail](const auto& r) {
                     reply(trail.text(resultText(r, instancesText)));
                 });
         },
         "reports true/1/0.25 true/2/1; teaser 6"},
        {&AFXFetchInternalUpdateRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Described by the update's identifier, expected "update-after-1.2".
             c.apps->fetchInternalUpdateForVersion("1.2", [reply](const auto& r) {
                 reply(resultText(r, [](const auto& u) { return u->identifier(); }));
             });
         },
         "update-after-1.2"},
        {&AFXCleanupAfterInternalUpdateRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Only the error; "ok" when none.
             c.apps->cleanupAfterInternalUpdateWithCallback(
                 [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
        {&AFXFetchRefreshedResourceWithIDRequest::staticClass,
         [](Clients& c, Reply reply) {
             // One report, then the refreshed resource's identifier.
             ReportTrail trail;
             c.apps->fetchRefreshedResourceWithID(
                 "icon", 1, [trail](double f) { trail.reports->push_back(fraction(f)); },
                 [reply, trail](const auto& r) {
                     reply(trail.text(
                         resultText(r, [](const auto& res) { return res->identifier(); })));
                 });
         },
         "reports 1; icon-refreshed-1"},
        {&AFXFetchResourceDownloadPriorityChangerRequest::staticClass,
         [](Clients& c, Reply reply) {
             // A null holder reads "null"; otherwise resource ID and priority, expected "icon 4".
             c.apps->fetchDownloadPriorityChangerForResourceWithID(
                 "icon", [reply](const auto& holder) {
                     reply(holder ? holder->resourceID() + " " + std::to_string(holder->priority())
                                  : "null");
                 });
         },
         "icon 4"},
        {&AFXLaunchAppRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The launched instance, expected "vendor 33".
             c.apps->launchApp(appWithID(33),
                               [reply](const auto& r) { reply(resultText(r, instanceText)); });
         },
         "vendor 33"},
        {&AFXMarkAppAsViewedRequest::staticClass,
         [](Clients& c, Reply reply) {
             c.apps->markAppAsViewed(appWithID(9), [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
        {&AFXNoteTeaserDidLaunchRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Fire-and-forget; the recorded argument is the teaser's ID.
             c.apps->noteTeaserDidLaunchWithID(44);
             reply(c.calls->take("noteTeaserDidLaunchWithID"));
         },
         "44"},
        {&AFXFetchTeaserWorkflowForInstanceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Both the instance's and the workflow's app IDs, so "55 55" checks that they match.
             c.apps->fetchTeaserWorkflowForInstance(teaser(55), [reply](const auto& r) {
                 reply(resultText(r, [](const auto& w) {
                     return std::to_string(w->appInstance()->appID()) + " " +
                            std::to_string(w->appWorkflow()->appID());
                 }));
             });
         },
         "55 55"},
        {&AFXInstallVendorAppInsteadOfInstanceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Only the path of the returned URL is compared.
             c.apps->installVendorAppInsteadOfInstance(teaser(56), false, [reply](const auto& r) {
                 reply(resultText(r, [](const pf::URL& url) { return url.path(); }));
             });
         },
         "/tmp/vendor-56-no.app"},
        {&AFXStopInstallVendorAppInsteadOfInstanceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Stops the same teaser's replacement; success reads "ok".
             c.apps->stopInstallVendorAppInsteadOfInstance(
                 teaser(56), [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
        {&AFXPrepareToReplaceTeaserAppInstanceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Sends a one-element array holding a file URL; only the error is checked.
             c.apps->prepareToReplaceTeaserAppInstance(
                 teaser(57), false, pf::Array{pf::Value(pf::URL::fileURLWithPath("/tmp/doc.txt"))},
                 [reply](const auto& e) { reply(errorText(e)); });
         },
         "ok"},
        {&AFXFetchAppWorkflowRequest::staticClass,
         [](Clients& c, Reply reply) {
             // `sameBundle` compares the returned workflow's notification object with one made
             // locally for app 217 and its bundle URL, so it is true only when that value survives
             // the trip; the fraction must read 0.25.
             c.apps->fetchAppWorkflowForApp(appWithID(217), [reply](const auto& r) {
                 reply(resultText(r, [](const auto& w) {
                     const bool sameBundle =
                         w->objectForNotification() ==
                         AFXAppWorkflow::makeWithAppIDInstallURL(217, bundleURL(217))
                             ->objectForNotification();
                     return std::to_string(w->appID()) + " " + boolText(sameBundle) + " " +
                            fraction(w->fractionCompleted());
                 }));
             });
         },
         "217 true 0.25"},
        {&AFXInstallVendorAppRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Installs under the ID "installation-217", which the stop row below sends again.
             c.apps->installVendorApp(appWithID(217), false, "installation-217", [reply](const auto& r) {
                 reply(resultText(r, instanceText));
             });
         },
         "vendor 217"},
        {&AFXStopInstallVendorAppRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The stop is expected to come back as the error with code 25.
             c.apps->stopInstallVendorApp(appWithID(217), "installation-217",
                                          [reply](const auto& e) { reply(errorText(e)); });
         },
         "error 25"},
        {&AFXPlaceVendorAppInstanceRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Sends app 10 with two file URLs; the instance expected back is "vendor 1012".
             c.apps->placeVendorAppInstance(
                 appWithID(10), true,
                 pf::Array{pf::Value(pf::URL::fileURLWithPath("/tmp/a")),
                           pf::Value(pf::URL::fileURLWithPath("/tmp/b"))},
                 [reply](const auto& r) {
                     reply(resultText(r, [](const auto& i) { return instanceText(i); }));
                 });
         },
         "vendor 1012"},
        {&AFXRefreshStoreRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Refresh initiated by the user, expected as the error with code 23.
             c.apps->refreshStoreInitiatedByUser(true,
                                                 [reply](const auto& e) { reply(errorText(e)); });
         },
         "error 23"},
        {&AFXNoteAppDidLaunchRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The recorded text holds both arguments, "217 v9".
             c.apps->noteAppDidLaunchWithID(217, "v9");
             reply(c.calls->take("noteAppDidLaunchWithID"));
         },
         "217 v9"},
        {&AFXUpdateRunningAppsWithAvailableUpdatesRequest::staticClass,
         [](Clients& c, Reply reply) {
             // An empty set and the three bytes of "abc"; the recorded "0 3" matches a count of
             // zero and a length of three.
             c.apps->updateRunningApplicationsWithAvailableUpdates(
                 pf::Set{}, pf::Data::fromString("abc"), [] {});
             reply(c.calls->take("updateRunningApplicationsWithAvailableUpdates"));
         },
         "0 3"},
        {&AFXSearchAppsWithStringRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Every result adds "id/score " with a trailing space, so the expected text ends in a
             // space.
             c.apps->searchAppsWithString("tide", false, 2, [reply](const auto& r) {
                 reply(resultText(r, [](const pf::Array& results) {
                     std::string text;
                     for (const pf::Value& v : results) {
                         const auto found = v.objectAs<AFXAppSearchResult>();
                         text += std::to_string(found->app()->identifier_) + "/" +
                                 fraction(found->score()) + " ";
                     }
                     return text;
                 }));
             });
         },
         "40/0.25 41/0.25 "},
        {&AFXFetchAppCollectionsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Only the first member of the set is described; with a single collection this is
             // "3".
             c.apps->fetchAppCollectionsWithCallback([reply](const auto& r) {
                 reply(resultText(r, [](const pf::Set& s) {
                     return std::to_string(
                         s.begin()->objectAs<AFXCodedAppCollection>()->identifier_);
                 }));
             });
         },
         "3"},
    };
}

// Rows for the UI management, recommendations and remote configuration clients.
std::vector<CatalogueRow> otherRows() {
    return {
        {&AFXFetchCredentialsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Sends a null second argument; the answer gives account name and auth token.
             c.ui->fetchCredentialsWithAccountName("ada", nullptr, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& cr) {
                     return cr->customerID()->accountName() + " " + cr->authToken();
                 }));
             });
         },
         "ada token-of-ada"},
        {&AFXPresentErrorRequest::staticClass,
         [](Clients& c, Reply reply) {
             c.ui->presentError(pf::Error::make("com.quorix.tests", 43, "shown"), [] {});
             // Recorded as "presentErrorUI", apart from the system client's "presentError", so
             // each row takes only its own record; code 43 differs from that row's 42.
             reply(c.calls->take("presentErrorUI"));
         },
         "43"},
        {&AFXPresentUserNotificationRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The kind is recorded as sent.
             c.ui->presentUserNotificationOfKind(1);
             reply(c.calls->take("presentUserNotificationOfKind"));
         },
         "1"},
        {&AFXPresentUserNotificationOfBrandNewAppsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Two apps sent; the recorded text is "2".
             c.ui->presentUserNotificationOfBrandNewApps(
                 pf::Set{pf::Value(appWithID(1)), pf::Value(appWithID(2))});
             reply(c.calls->take("presentUserNotificationOfBrandNewApps"));
         },
         "2"},
        {&AFXPresentUserNotificationOfUpdatedAppsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // One teaser instance sent; recorded "1".
             c.ui->presentUserNotificationOfUpdatedApps(pf::Set{pf::Value(teaser(3))});
             reply(c.calls->take("presentUserNotificationOfUpdatedApps"));
         },
         "1"},
        {&AFXProposeToUpdateRunningApplicationsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // An absent set reads "null"; otherwise its size, expected "quitted 0".
             c.ui->proposeToUpdateRunningApplications(
                 pf::Set{}, true, pf::Data{}, [reply](const std::optional<pf::Set>& quitted) {
                     reply(quitted ? "quitted " + std::to_string(quitted->size()) : "null");
                 });
         },
         "quitted 0"},
        {&AFXProposeToUninstallQuorixUIRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The cancelled flag, expected "true".
             c.ui->proposeToUninstallQuorixWithCallback(
                 [reply](bool cancelled) { reply(boolText(cancelled)); });
         },
         "true"},
        {&AFXPokeUIRequest::staticClass,
         [](Clients& c, Reply reply) { c.ui->pokeWithCallback([reply] { reply("done"); }); },
         "done"},
        {&AFXPresentAboutWindowRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Completion without arguments reads "done".
             c.ui->presentAboutWindowWithCallback([reply] { reply("done"); });
         },
         "done"},
        {&AFXAskUserForConsumptiveInternetUsageRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Reason 2 with the answered permission flag.
             c.ui->askUserForConsumptiveInternetUsageWithReason(
                 2, [reply](bool can) { reply(boolText(can)); });
         },
         "true"},
        {&AFXPresentTerminationWindowRequest::staticClass,
         [](Clients& c, Reply reply) {
             // URLs show the path only when exactly one came back; otherwise "none". Reason 5 is
             // expected to give "/Applications/Quit5.app".
             c.ui->presentTerminationWindowWithReason(
                 5, [reply](bool cancelled, const std::optional<pf::Set>& urls) {
                     reply(boolText(cancelled) + " " +
                           (urls && urls->size() == 1 ? urls->begin()->url()->path() : "none"));
                 });
         },
         "true /Applications/Quit5.app"},
        {&AFXOpenOnlineHelpRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Whether the help opened.
             c.ui->openOnlineHelpWithCallback([reply](bool opened) { reply(boolText(opened)); });
         },
         "true"},
        {&AFXOpenFeedbackFormRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Completion without arguments reads "done".
             c.ui->openFeedbackFormWithCallback([reply] { reply("done"); });
         },
         "done"},
        {&AFXOpenCustomerWebAccountRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Opens the web account of customer "ada".
             c.ui->openCustomerWebAccount(customerNamed("ada"), true,
                                          [reply](bool opened) { reply(boolText(opened)); });
         },
         "true"},
        {&AFXChangeStatusItemVisibilityRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The visibility state that came back.
             c.ui->changeStatusItemVisibilityToState(
                 true, [reply](bool visible) { reply(boolText(visible)); });
         },
         "true"},
        {&AFXFetchRecommendedAppRequest::staticClass,
         [](Clients& c, Reply reply) {
             // The algorithm and the first two recommended IDs; `at` throws if the list has fewer
             // than two.
             c.recommendations->fetchRecommendedAppForAppID(217, [reply](const auto& r) {
                 reply(resultText(r, [](const auto& rec) {
                     const auto list = rec->recommendedList();
                     return rec->recommendationsAlgorithm() + " " + std::to_string(list.at(0)) +
                            "," + std::to_string(list.at(1));
                 }));
             });
         },
         "similar 218,219"},
        {&AFXFetchWelcomeRecommendedAppsRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Excludes apps 1, 2 and 3; only the first recommended app's ID is compared.
             c.recommendations->fetchWelcomeRecommendedAppsExcludingAppIDs(
                 pf::Set{pf::Value(1), pf::Value(2), pf::Value(3)}, [reply](const auto& r) {
                     reply(resultText(r, [](const pf::Array& apps) {
                         return std::to_string(apps[0].objectAs<AFXRecommendedApp>()->appID());
                     }));
                 });
         },
         "103"},
        {&AFXFetchRemoteConfigurationRequest::staticClass,
         [](Clients& c, Reply reply) {
             // Version, one flag and the number of localization containers: "7 true 2".
             c.remoteConfiguration->fetchRemoteConfigurationWithCallback([reply](const auto& r) {
                 reply(resultText(r, [](const auto& conf) {
                     return conf->version() + " " + boolText(conf->shouldShowReferal2Button()) +
                            " " + std::to_string(conf->localizationContainers().size());
                 }));
             });
         },
         "7 true 2"},
    };
}

// The two processes are made once for the whole suite and deleted after its last test, not once
// per test.
class AFXManagementCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { processes_ = new ManagementProcesses(); }
    static void TearDownTestSuite() {
        delete processes_;
        processes_ = nullptr;
    }
    static inline ManagementProcesses* processes_ = nullptr;
};

// One test walks every row in turn against the same clients.
TEST_F(AFXManagementCatalogueTest, EveryRequestClassRoundTripsBetweenTwoProcesses) {
    // Every row dereferences one of these clients, so a missing one stops the test here.
    Clients& clients = processes_->clients();
    ASSERT_TRUE(clients.system && clients.apps && clients.ui && clients.recommendations &&
                clients.remoteConfiguration);

    // Rows are moved out of the temporary vectors each function returns.
    std::vector<CatalogueRow> rows = systemManagementRows();
    for (auto* more : {&appsManagementRows, &otherRows})
        for (auto& row : more())
            rows.push_back(std::move(row));

    // The table covers each catalogue exactly.
    std::set<std::string> tabled;
    // `insert(...).second` is false for a name already present, so each duplicate row is reported
    // by name.
    for (const auto& row : rows)
        EXPECT_TRUE(tabled.insert(row.requestClass().name()).second)
            << row.requestClass().name() << " twice";
    // The union of the five services' request classes; comparing sets catches both a catalogued
    // class with no row and a row for a class no catalogue lists.
    std::set<std::string> catalogued;
    for (const auto* classes :
         {&AFXSystemManagementService::requestClasses(),
          &AFXAppsManagementService::requestClasses(), &AFXUIManagementService::requestClasses(),
          &AFXRecommendationsService::requestClasses(),
          &AFXRemoteConfigurationService::requestClasses()})
        for (const auto& info : *classes)
            catalogued.insert(info.requestClass->name());
    EXPECT_EQ(tabled, catalogued);

    // Each row waits for its own answer before the next is sent.
    for (const auto& row : rows) {
        Answer answer;
        row.send(clients, answer.handler());
        const std::string text = answer.wait();
        EXPECT_EQ(text, row.expected) << row.requestClass().name();
        // These texts from the answer mean no reply came; the loop stops rather than let every
        // remaining row wait in turn.
        if (text == "no answer" || text == "no call")
            break;  // the service is gone or hangs: the rest would wait in vain
    }
}

}  // namespace
