// The installation manager's whole road with the real desktop client, its agent and the
// development store: connecting, installing the vendor app, its resources, stopping,
// retrying and launching.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

#include "Installer/AFXHeadlessInstaller.h"
#include "Installer/AFXInstallationManager.h"
#include "Installer/Tests/InstallationFollower.h"
#include "Installer/Tests/ServicePhaseTestSupport.h"
#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/StringTable.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Errors/AFXErrors.h"

namespace {

using namespace std::chrono_literals;
using afx::test::Follower;
using afx::test::readFile;
using afx::test::stopAndWait;
namespace fs = std::filesystem;

class AFXInstallationManagerServicePhaseTest : public afx::test::ServicePhaseTest {
protected:
    // Installs until the first completion; returns it.
    pf::Ref<pf::Error> installAndWait(const pf::Ref<AFXInstallationManager>& manager, Follower& follower) {
        // Follows the manager from the start, so every state and progress report of this run is
        // recorded.
        follower.install(manager);
        EXPECT_TRUE(follower.waitForCompletions(1));
        const auto completions = follower.completions();
        // If the wait timed out with no completion, afx_cancel() is returned instead, so the
        // caller never reads from an empty list.
        return completions.empty() ? afx_cancel() : completions.front();
    }
    static bool waitForFileHolding(const std::string& path, const std::string& text, std::chrono::seconds patience = 60s) {
        afx::test::Waiter waiter;
        // Rereads the whole file on each poll until the text appears or the patience runs out (60
        // seconds unless given). The result tells whether the text was found.
        return waiter.waitFor([&] { return readFile(path).find(text) != std::string::npos; }, patience);
    }
    // Checks that progress never falls from one report to the next. The 1e-9 slack lets a weighted
    // sum that lands a rounding error below the previous value pass; a real drop such as 0.4 to
    // 0.39 still fails.
    static void expectRisingProgress(Follower& follower) {
        double last = 0;
        for (const auto& report : follower.reports()) {
            EXPECT_GE(report.progress, last - 1e-9) << "state " << report.state;
            last = report.progress;
        }
    }
};

using States = std::vector<AFXInstallationState>;

TEST_F(AFXInstallationManagerServicePhaseTest, TheWholeRoadInstallsTheAppAndPreparesItsResourcesInOrder) {
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    EXPECT_FALSE(manager->quorixWasInstalledBefore());
    // Starts as true, so the check below passes only if the callback answered false before
    // launchWithCallback returned.
    bool launched = true;
    manager->launchWithCallback([&](bool answer) { launched = answer; });
    EXPECT_FALSE(launched) << "nothing to launch before the installation finished";

    Follower follower;
    const auto error = installAndWait(manager, follower);
    ASSERT_FALSE(error) << error->description();
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
    EXPECT_DOUBLE_EQ(manager->progress(), 1.0);
    // The full road for a machine without the client or the app: all seven states, each reported
    // in this order.
    EXPECT_EQ(follower.states(), (States{AFXInstallationStateIdle, AFXInstallationStateDownloading, AFXInstallationStateDownloaded,
                                         AFXInstallationStateConnectingServices, AFXInstallationStateInstallingApp,
                                         AFXInstallationStatePreparingResources, AFXInstallationStateFinished}));
    expectRisingProgress(follower);
    EXPECT_DOUBLE_EQ(follower.reports().back().progress, 1.0);
    // The installation finished, but with no customer signed in only the discovery page could be
    // opened, not the app itself.
    EXPECT_FALSE(manager->canLaunchApp()) << "nobody is signed in";

    // The store saw the client's download, then the app, its archive and its artwork.
    const std::size_t client = firstRequestFor(afx::test::kArchivePath);
    const std::size_t app = firstRequestFor(afx::test::kVendorAppPath);
    const std::size_t archive = firstRequestFor(afx::test::kVendorArchivePath);
    const std::size_t icon = firstRequestFor(afx::test::kVendorIconPath);
    ASSERT_NE(icon, std::string::npos);
    EXPECT_LT(client, app);
    EXPECT_LT(app, archive);
    EXPECT_LT(archive, icon);

    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
    ASSERT_TRUE(manager->appInstance());
    // The instance's URL is turned into a file path and compared with the bundle the run
    // installed.
    const auto instancePath = pf::FileReference::filePathURL(manager->appInstance()->URL());
    ASSERT_TRUE(instancePath);
    EXPECT_EQ(instancePath->path(), vendorBundle());
    EXPECT_EQ(follower.completions().size(), 1u);
    // The workflow that installed the app is dropped once the run finishes.
    EXPECT_EQ(manager->appWorkflow(), nullptr) << "an installed workflow is not kept";
}

TEST_F(AFXInstallationManagerServicePhaseTest, ABadSignatureFailsWithState7AndARetrySucceedsEvenWithoutTheArtwork) {
    // The store serves the tampered archive in place of the real one. The count of 1 matters
    // because the retry below clears no faults and still has to receive the real archive.
    server_->setFault(afx::test::kVendorArchivePath, store::StoreFault::substituteFile(afx::test::kTamperedArchivePath, 1));
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    Follower follower;
    const auto error = installAndWait(manager, follower);
    ASSERT_TRUE(error);
    EXPECT_EQ(manager->state(), AFXInstallationStateAppInstallationFailed);
    // A failed app installation sets its progress back to 0, so the weighted total falls back as
    // well.
    EXPECT_EQ(manager->appInstallationProgress(), 0);
    EXPECT_EQ(follower.states().back(), AFXInstallationStateAppInstallationFailed);
    EXPECT_FALSE(fs::exists(vendorBundle()));
    // Baseline, so the retry can be shown to ask for the app again.
    const std::size_t appRequests = requestsFor(afx::test::kVendorAppPath);

    // The retry goes on with the stored service: no new client, the app asked for again.
    // The icon fails meanwhile: the app is installed all the same.
    server_->setFault(afx::test::kVendorIconPath, store::StoreFault::answer(500));
    // The manager keeps the services it connected to, so the retry starts from the app and does
    // not download the client again.
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForCompletions(2));
    EXPECT_FALSE(follower.completions()[1]) << follower.completions()[1]->description();
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
    // The resources phase counts as complete even though the artwork request failed with 500.
    EXPECT_DOUBLE_EQ(manager->resourcesPreparationProgress(), 1.0);
    // Still one request for the client archive: the retry downloaded nothing new for the client.
    EXPECT_EQ(requestsFor(afx::test::kArchivePath), 1u);
    EXPECT_GT(requestsFor(afx::test::kVendorAppPath), appRequests);
    EXPECT_GE(requestsFor(afx::test::kVendorIconPath), 1u);
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
    EXPECT_EQ(follower.states().back(), AFXInstallationStateFinished);
}

TEST_F(AFXInstallationManagerServicePhaseTest, StoppingRemovesTheAppAndTheClientThisRunBrought) {
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    Follower follower;
    ASSERT_FALSE(installAndWait(manager, follower));
    ASSERT_TRUE(fs::exists(vendorBundle()));
    ASSERT_TRUE(fs::exists(clientBundle()));
    ASSERT_TRUE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    // Baseline for the last check: a stop must not add any report.
    const auto reports = follower.reports().size();

    stopAndWait(manager);
    afx::test::expectIdle(manager);
    EXPECT_FALSE(fs::exists(vendorBundle()));
    // The folder that held the vendor app is removed along with the app once it is empty.
    EXPECT_FALSE(fs::exists(fs::path(vendorBundle()).parent_path())) << "no empty apps folder stays";
    EXPECT_FALSE(fs::exists(clientBundle()));
    EXPECT_FALSE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    const auto summary = manager->lastStopSummary();
    EXPECT_TRUE(summary.stoppedAppInstallation);
    EXPECT_TRUE(summary.removedApp);
    EXPECT_TRUE(summary.uninstalledDesktopClient);
    // A stop also drops the manager's references to the service, the app and its instance.
    EXPECT_FALSE(manager->appsManagementService());
    EXPECT_FALSE(manager->app());
    EXPECT_FALSE(manager->appInstance());
    EXPECT_EQ(follower.reports().size(), reports) << "nothing is reported after a stop";
}

TEST_F(AFXInstallationManagerServicePhaseTest, StoppingKeepsAClientThatWasThereBefore) {
    // Places the client before the manager is made, so the manager sees it as installed before and
    // treats it as not its own.
    placeDesktopClient();
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    EXPECT_TRUE(manager->quorixWasInstalledBefore());
    Follower follower;
    ASSERT_FALSE(installAndWait(manager, follower));
    ASSERT_TRUE(fs::exists(vendorBundle()));

    stopAndWait(manager);
    afx::test::expectIdle(manager);
    EXPECT_FALSE(fs::exists(vendorBundle()));
    EXPECT_TRUE(fs::exists(clientBundle() + "/Contents/MacOS/Quorix"));
    // The agent stays registered as well, because it belongs to the client that was kept.
    EXPECT_TRUE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    EXPECT_FALSE(manager->lastStopSummary().uninstalledDesktopClient);
}

// The installer's own words for an error, from its string table.
std::string installerSentence(const pf::Ref<pf::Error>& error) {
    // The table is read once per process. A lookup falls back to the key itself when the table
    // could not be read or has no entry, so a missing text shows up as the key in the comparison.
    static const auto table = pf::StringTable::readFile(QX_INSTALLER_STRINGS);
    return AFXHeadlessInstaller::failureSentence(error, [](const std::string& key) {
        const std::string* text = table ? table->find(key) : nullptr;
        return text ? *text : key;
    });
}

// What went wrong with the vendor archive reaches the installer, which tells it in a sentence
// of its own: each store fault fails the installation in state 7 with its reason, and the
// retry after each goes on with the next.
TEST_F(AFXInstallationManagerServicePhaseTest, AFailedVendorInstallationSaysWhy) {
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    // A short stall timeout makes the stalled-transfer case fail within seconds instead of running
    // the test out.
    manager->setWorkflowStallTimeout(3s);
    struct Case {
        const char* name;
        store::StoreFault fault;
        std::string sentence;
    };
    const Case cases[] = {
        {"the store fails", store::StoreFault::answer(500), "Uh-oh! Quorix is having some connection issues."},
        {"the archive is gone", store::StoreFault::answer(404),
         "The store does not have Tidewell Vavorav's installer (it answered 404 Not Found)."},
        {"the archive changed after signing", store::StoreFault::substituteFile(afx::test::kTamperedArchivePath),
         "Application signature could not be verified."},
        {"the transfer stalls", store::StoreFault::stallBeforeHeaders(), "Uh-oh! Quorix is having some connection issues."},
    };
    Follower follower;
    std::size_t failures = 0;
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.name);
        server_->setFault(afx::test::kVendorArchivePath, fault.fault);
        // Only the first case starts an installation; each later case goes on from the previous
        // failure with retryAfterError, which is what the test checks.
        if (failures == 0) follower.install(manager);
        else manager->retryAfterError();
        // After case n, n completions are expected, each of them a failure.
        ASSERT_TRUE(follower.waitForCompletions(++failures));
        const auto error = follower.completions().back();
        ASSERT_TRUE(error);
        EXPECT_EQ(manager->state(), AFXInstallationStateAppInstallationFailed);
        EXPECT_EQ(installerSentence(error), fault.sentence) << error->description();
        EXPECT_FALSE(fs::exists(vendorBundle()));
        // Clearing the faults after each case means the next case's fault is the only one active.
        server_->clearFaults();
    }
    // With no fault left, one more retry installs the app.
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForCompletions(failures + 1));
    EXPECT_FALSE(follower.completions().back());
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
}

// The agent dies while it installs: the run fails within seconds in state 7, saying so, and
// Try Again goes on with a fresh agent that the next request starts.
TEST_F(AFXInstallationManagerServicePhaseTest, AKilledAgentFailsTheInstallationAndTryAgainFinishesIt) {
    // A long stall keeps the archive transfer hanging, so the agent is still busy installing when
    // it is killed.
    server_->setFault(afx::test::kVendorArchivePath, store::StoreFault::stall(20000));
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    Follower follower;
    follower.install(manager);
    afx::test::Waiter downloading;
    // The manager must be installing the app and the archive must have been asked for, so the kill
    // lands during the agent's own work.
    ASSERT_TRUE(downloading.waitFor([&] {
        return manager->state() == AFXInstallationStateInstallingApp && requestsFor(afx::test::kVendorArchivePath) > 0;
    }));
    const auto agent = afx::test::runningAgent();
    ASSERT_TRUE(agent);
    ::kill(*agent, SIGKILL);
    ::waitpid(*agent, nullptr, 0);
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(follower.waitForCompletions(1));
    // The failure must be noticed well before the 20-second stall would have ended on its own.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 15s);
    const auto error = follower.completions().front();
    ASSERT_TRUE(error);
    EXPECT_EQ(manager->state(), AFXInstallationStateAppInstallationFailed);
    EXPECT_EQ(installerSentence(error), "The Quorix agent stopped answering while it installed Tidewell Vavorav.");

    server_->clearFaults();
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForCompletions(2));
    EXPECT_FALSE(follower.completions()[1]) << follower.completions()[1]->description();
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
    const auto fresh = afx::test::runningAgent();
    ASSERT_TRUE(fresh);
    // A different pid shows that the retry was served by a new agent, not the killed one.
    EXPECT_NE(*fresh, *agent);
    EXPECT_TRUE(fs::exists(vendorBundle() + "/Contents/MacOS/TidewellVavorav"));
}

// A later run finds the app installed (4 → 8 → 9); stopping it in any of those states undoes
// only its own work: the app and the client stay, and the agent is asked to stop nothing.
TEST_F(AFXInstallationManagerServicePhaseTest, StoppingALaterRunInAnyStateKeepsWhatWasInstalledBefore) {
    {
        // This first manager installs everything and is released at the end of the block, so each
        // later run finds the app and the client already on the machine.
        const auto manager = AFXInstallationManager::makeWithAppID(217);
        Follower follower;
        ASSERT_FALSE(installAndWait(manager, follower));
    }
    const std::string vendorProgram = vendorBundle() + "/Contents/MacOS/TidewellVavorav";
    ASSERT_TRUE(fs::exists(vendorProgram));

    // Two of these states come during a run and the last one comes at its end; the run skips
    // InstallingApp because the app is already there.
    for (const AFXInstallationState stopIn :
         {AFXInstallationStateConnectingServices, AFXInstallationStatePreparingResources, AFXInstallationStateFinished}) {
        SCOPED_TRACE(stopIn);
        const auto manager = AFXInstallationManager::makeWithAppID(217);
        ASSERT_TRUE(manager->quorixWasInstalledBefore());
        Follower follower;
        afx::test::Waiter stopped;
        bool stopDone = false;
        std::atomic<bool> stopAsked{false};
        // The callback holds the manager weakly, so the follower's callback does not keep the
        // manager alive.
        follower.onReport = [&, weak = pf::WeakRef<AFXInstallationManager>(manager)](AFXInstallationState state, double) {
            const auto manager = weak.lock();
            // exchange lets only the first report in the chosen state issue a stop, even if that
            // state is reported more than once.
            if (!manager || state != stopIn || stopAsked.exchange(true)) return;
            manager->stopInstallationWithCallback([&] { stopped.change([&] { stopDone = true; }); });
        };
        follower.install(manager);
        ASSERT_TRUE(stopped.waitFor([&] { return stopDone; }, 120s)) << "state " << stopIn << " never came";
        afx::test::expectIdle(manager);
        const auto summary = manager->lastStopSummary();
        // Every flag in the summary is false because this run installed nothing of its own.
        EXPECT_FALSE(summary.stoppedAppInstallation);
        EXPECT_FALSE(summary.removedApp);
        EXPECT_FALSE(summary.uninstalledDesktopClient);
        EXPECT_TRUE(fs::exists(vendorProgram));
        EXPECT_TRUE(fs::exists(clientBundle() + "/Contents/MacOS/Quorix"));
        EXPECT_TRUE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    }
}

// The machine's folders lie below a root whose name a shell would take apart.
TEST_F(AFXInstallationManagerServicePhaseTest, LaunchingOpensTheDiscoveryPageAndWithACustomerTheInstalledAppToo) {
    // The root contains a quote, double quotes, a dollar sign, backticks and a semicolon, all of
    // which a shell would interpret. Any path passed through a shell unquoted would break the
    // checks below.
    const std::string oddRoot = sandbox.path("machine's \"root\" $HOME `id` ; x");
    fs::create_directories(oddRoot + "/Applications");
    ::setenv("QUORIX_SYSTEM_ROOT", oddRoot.c_str(), 1);  // the sandbox puts its own back
    // Sets up the test's anchors under the new root; the assertion that follows confirms the
    // vendor bundle path is now derived from it.
    installAnchors(oddRoot);
    ASSERT_EQ(vendorBundle(), oddRoot + "/Applications/Quorix/Tidewell Vavorav.app");

    const std::string opens = sandbox.path("home/client-opens.log");
    const std::string clientOutput = sandbox.path("home/client-output.log");
    const std::string appStarts = sandbox.path("home/app-starts.log");
    const std::string appOutput = sandbox.path("home/app-output.log");
    // The URL the client must be asked to open: collection 0, app 217, sender domain Installer and
    // an empty sender.
    const std::string discoveryURL =
        "quorixdiscovery://open_collection?collection_id=0&app_id=217&sender_domain=Installer&sender=";

    // Nobody signed in: the discovery page only.
    {
        const auto manager = AFXInstallationManager::makeWithAppID(217);
        Follower follower;
        ASSERT_FALSE(installAndWait(manager, follower));
        ASSERT_FALSE(manager->canLaunchApp());
        // From here on, the client's and the app's starts and their output go to these logs; the
        // checks below read them.
        recordStarts(clientBundle() + "/Contents/MacOS/Quorix", opens, clientOutput);
        recordStarts(vendorBundle() + "/Contents/MacOS/TidewellVavorav", appStarts, appOutput);
        afx::test::Waiter answered;
        // optional separates "no answer yet" from an answer of false.
        std::optional<bool> launched;
        manager->launchWithCallback([&](bool answer) { answered.change([&] { launched = answer; }); });
        ASSERT_TRUE(answered.waitFor([&] { return launched.has_value(); }));
        EXPECT_TRUE(*launched);
        ASSERT_TRUE(waitForFileHolding(clientOutput, "Opening the discovery page of Tidewell Vavorav (app 217), from Installer"))
            << readFile(clientOutput);
        EXPECT_NE(readFile(opens).find(discoveryURL), std::string::npos) << readFile(opens);
        // Waits past the app launch delay, so an app start that was wrongly scheduled would
        // already have shown up.
        std::this_thread::sleep_for(AFXInstallationManager::kAppLaunchDelay + 1s);
        EXPECT_FALSE(fs::exists(appStarts)) << "the app itself is not opened without a customer";
    }

    // Signed in, with the app installed already: no install request, and the app opens
    // too, a moment after the page, from the instance the service knows of.
    signInCustomer();
    // Removing the logs means the second launch's checks see only that launch's lines.
    fs::remove(opens);
    fs::remove(clientOutput);
    // Baseline, so the check below can show that no install request went out for the app.
    const std::size_t archiveRequests = requestsFor(afx::test::kVendorArchivePath);
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    EXPECT_TRUE(manager->quorixWasInstalledBefore());
    Follower follower;
    ASSERT_FALSE(installAndWait(manager, follower));
    // InstallingApp is missing from the sequence because the app was already installed.
    EXPECT_EQ(follower.states(), (States{AFXInstallationStateIdle, AFXInstallationStateDownloading, AFXInstallationStateDownloaded,
                                         AFXInstallationStateConnectingServices, AFXInstallationStatePreparingResources,
                                         AFXInstallationStateFinished}));
    EXPECT_EQ(requestsFor(afx::test::kVendorArchivePath), archiveRequests);
    // No instance came from this run, yet the app can still be launched for the signed-in
    // customer.
    EXPECT_FALSE(manager->appInstance());
    ASSERT_TRUE(manager->canLaunchApp());

    recordStarts(clientBundle() + "/Contents/MacOS/Quorix", opens, clientOutput);  // a fresh copy came
    afx::test::Waiter answered;
    std::optional<bool> launched;
    manager->launchWithCallback([&](bool answer) { answered.change([&] { launched = answer; }); });
    ASSERT_TRUE(answered.waitFor([&] { return launched.has_value(); }));
    EXPECT_TRUE(*launched);
    ASSERT_TRUE(waitForFileHolding(appOutput, "Tidewell Vavorav 4.2 started")) << readFile(appOutput);
    // Exactly one start line, with the installed app's program path.
    EXPECT_EQ(readFile(appStarts), vendorBundle() + "/Contents/MacOS/TidewellVavorav\n");
    EXPECT_NE(readFile(opens).find(discoveryURL), std::string::npos) << readFile(opens);
    EXPECT_TRUE(waitForFileHolding(clientOutput, "Opening the discovery page of Tidewell Vavorav")) << readFile(clientOutput);
}

}  // namespace
