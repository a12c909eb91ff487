// The installation manager's whole road with the real desktop client, its agent and the
// development store: connecting, installing the vendor app, its resources, stopping,
// retrying and launching.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Installer/AFXInstallationManager.h"
#include "Installer/Tests/InstallationFollower.h"
#include "Installer/Tests/ServicePhaseTestSupport.h"
#include "Platform/IPC/LaunchAgentRegistration.h"
#include "Platform/System/FileReference.h"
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
        follower.install(manager);
        EXPECT_TRUE(follower.waitForCompletions(1));
        const auto completions = follower.completions();
        return completions.empty() ? afx_cancel() : completions.front();
    }
    static bool waitForFileHolding(const std::string& path, const std::string& text, std::chrono::seconds patience = 60s) {
        afx::test::Waiter waiter;
        return waiter.waitFor([&] { return readFile(path).find(text) != std::string::npos; }, patience);
    }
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
    bool launched = true;
    manager->launchWithCallback([&](bool answer) { launched = answer; });
    EXPECT_FALSE(launched) << "nothing to launch before the installation finished";

    Follower follower;
    const auto error = installAndWait(manager, follower);
    ASSERT_FALSE(error) << error->description();
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
    EXPECT_DOUBLE_EQ(manager->progress(), 1.0);
    EXPECT_EQ(follower.states(), (States{AFXInstallationStateIdle, AFXInstallationStateDownloading, AFXInstallationStateDownloaded,
                                         AFXInstallationStateConnectingServices, AFXInstallationStateInstallingApp,
                                         AFXInstallationStatePreparingResources, AFXInstallationStateFinished}));
    expectRisingProgress(follower);
    EXPECT_DOUBLE_EQ(follower.reports().back().progress, 1.0);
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
    const auto instancePath = pf::FileReference::filePathURL(manager->appInstance()->URL());
    ASSERT_TRUE(instancePath);
    EXPECT_EQ(instancePath->path(), vendorBundle());
    EXPECT_EQ(follower.completions().size(), 1u);
    EXPECT_EQ(manager->appWorkflow(), nullptr) << "an installed workflow is not kept";
}

TEST_F(AFXInstallationManagerServicePhaseTest, ABadSignatureFailsWithState7AndARetrySucceedsEvenWithoutTheArtwork) {
    server_->setFault(afx::test::kVendorArchivePath, store::StoreFault::substituteFile(afx::test::kTamperedArchivePath, 1));
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    Follower follower;
    const auto error = installAndWait(manager, follower);
    ASSERT_TRUE(error);
    EXPECT_EQ(manager->state(), AFXInstallationStateAppInstallationFailed);
    EXPECT_EQ(manager->appInstallationProgress(), 0);
    EXPECT_EQ(follower.states().back(), AFXInstallationStateAppInstallationFailed);
    EXPECT_FALSE(fs::exists(vendorBundle()));
    const std::size_t appRequests = requestsFor(afx::test::kVendorAppPath);

    // The retry goes on with the stored service: no new client, the app asked for again.
    // The icon fails meanwhile: the app is installed all the same.
    server_->setFault(afx::test::kVendorIconPath, store::StoreFault::answer(500));
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForCompletions(2));
    EXPECT_FALSE(follower.completions()[1]) << follower.completions()[1]->description();
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
    EXPECT_DOUBLE_EQ(manager->resourcesPreparationProgress(), 1.0);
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
    const auto reports = follower.reports().size();

    stopAndWait(manager);
    afx::test::expectIdle(manager);
    EXPECT_FALSE(fs::exists(vendorBundle()));
    EXPECT_FALSE(fs::exists(clientBundle()));
    EXPECT_FALSE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    const auto summary = manager->lastStopSummary();
    EXPECT_TRUE(summary.stoppedAppInstallation);
    EXPECT_TRUE(summary.removedApp);
    EXPECT_TRUE(summary.uninstalledDesktopClient);
    EXPECT_FALSE(manager->appsManagementService());
    EXPECT_FALSE(manager->app());
    EXPECT_FALSE(manager->appInstance());
    EXPECT_EQ(follower.reports().size(), reports) << "nothing is reported after a stop";
}

TEST_F(AFXInstallationManagerServicePhaseTest, StoppingKeepsAClientThatWasThereBefore) {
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
    EXPECT_TRUE(pf::LaunchAgentRegistration::registered(afx::test::kAgentLabel));
    EXPECT_FALSE(manager->lastStopSummary().uninstalledDesktopClient);
}

// The machine's folders lie below a root whose name a shell would take apart.
TEST_F(AFXInstallationManagerServicePhaseTest, LaunchingOpensTheDiscoveryPageAndWithACustomerTheInstalledAppToo) {
    const std::string oddRoot = sandbox.path("machine's \"root\" $HOME `id` ; x");
    fs::create_directories(oddRoot + "/Applications");
    ::setenv("QUORIX_SYSTEM_ROOT", oddRoot.c_str(), 1);  // the sandbox puts its own back
    installAnchors(oddRoot);
    ASSERT_EQ(vendorBundle(), oddRoot + "/Applications/Quorix/Tidewell Vavorav.app");

    const std::string opens = sandbox.path("home/client-opens.log");
    const std::string clientOutput = sandbox.path("home/client-output.log");
    const std::string appStarts = sandbox.path("home/app-starts.log");
    const std::string appOutput = sandbox.path("home/app-output.log");
    const std::string discoveryURL =
        "quorixdiscovery://open_collection?collection_id=0&app_id=217&sender_domain=Installer&sender=";

    // Nobody signed in: the discovery page only.
    {
        const auto manager = AFXInstallationManager::makeWithAppID(217);
        Follower follower;
        ASSERT_FALSE(installAndWait(manager, follower));
        ASSERT_FALSE(manager->canLaunchApp());
        recordStarts(clientBundle() + "/Contents/MacOS/Quorix", opens, clientOutput);
        recordStarts(vendorBundle() + "/Contents/MacOS/TidewellVavorav", appStarts, appOutput);
        afx::test::Waiter answered;
        std::optional<bool> launched;
        manager->launchWithCallback([&](bool answer) { answered.change([&] { launched = answer; }); });
        ASSERT_TRUE(answered.waitFor([&] { return launched.has_value(); }));
        EXPECT_TRUE(*launched);
        ASSERT_TRUE(waitForFileHolding(clientOutput, "Opening the discovery page of Tidewell Vavorav (app 217), from Installer"))
            << readFile(clientOutput);
        EXPECT_NE(readFile(opens).find(discoveryURL), std::string::npos) << readFile(opens);
        std::this_thread::sleep_for(AFXInstallationManager::kAppLaunchDelay + 1s);
        EXPECT_FALSE(fs::exists(appStarts)) << "the app itself is not opened without a customer";
    }

    // Signed in, with the app installed already: no install request, and the app opens
    // too, a moment after the page, from the instance the service knows of.
    signInCustomer();
    fs::remove(opens);
    fs::remove(clientOutput);
    const std::size_t archiveRequests = requestsFor(afx::test::kVendorArchivePath);
    const auto manager = AFXInstallationManager::makeWithAppID(217);
    EXPECT_TRUE(manager->quorixWasInstalledBefore());
    Follower follower;
    ASSERT_FALSE(installAndWait(manager, follower));
    EXPECT_EQ(follower.states(), (States{AFXInstallationStateIdle, AFXInstallationStateDownloading, AFXInstallationStateDownloaded,
                                         AFXInstallationStateConnectingServices, AFXInstallationStatePreparingResources,
                                         AFXInstallationStateFinished}));
    EXPECT_EQ(requestsFor(afx::test::kVendorArchivePath), archiveRequests);
    EXPECT_FALSE(manager->appInstance());
    ASSERT_TRUE(manager->canLaunchApp());

    recordStarts(clientBundle() + "/Contents/MacOS/Quorix", opens, clientOutput);  // a fresh copy came
    afx::test::Waiter answered;
    std::optional<bool> launched;
    manager->launchWithCallback([&](bool answer) { answered.change([&] { launched = answer; }); });
    ASSERT_TRUE(answered.waitFor([&] { return launched.has_value(); }));
    EXPECT_TRUE(*launched);
    ASSERT_TRUE(waitForFileHolding(appOutput, "Tidewell Vavorav 4.2 started")) << readFile(appOutput);
    EXPECT_EQ(readFile(appStarts), vendorBundle() + "/Contents/MacOS/TidewellVavorav\n");
    EXPECT_NE(readFile(opens).find(discoveryURL), std::string::npos) << readFile(opens);
    EXPECT_TRUE(waitForFileHolding(clientOutput, "Opening the discovery page of Tidewell Vavorav")) << readFile(clientOutput);
}

}  // namespace
