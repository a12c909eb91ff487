/*
 * Tests the installation manager's first phase against a local store serving the client archive:
 * download, unpack, signature and bundle checks, permission repair, lifting the quarantine and the
 * client's silent launch. The tests also cover how failures, retries, restarts and stops behave.
 * Each test drives the fixture's manager for app 217, and a Follower records its state and
 * progress reports, its completions and each end of a first phase. This store has no web API, so a
 * run that gets past the first phase ends in ConnectingServicesFailed. Scripted clients write a
 * line to starts.log on every start, which the tests use to count launches and uninstalls.
 */
#include "Installer/AFXInstallationManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Installer/AFXDownloaderWorkflow.h"
#include "Installer/Tests/InstallationFollower.h"
#include "Installer/Tests/InstallerTestSupport.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/System/UserDefaults.h"
#include "Platform/System/ExtendedAttributes.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/Errors/AFXErrors.h"

#include <signal.h>

#include <algorithm>
#include <atomic>

namespace {

using afx::test::Follower;
using afx::test::expectIdle;
using afx::test::stopAndWait;
using afx::test::Waiter;
namespace fs = std::filesystem;

class AFXInstallationManagerTest : public afx::test::StoreTest {
protected:
    // Lines the scripted client wrote on each start.
    std::vector<std::string> clientStarts() const {
        std::vector<std::string> lines;
        std::ifstream in(sandbox.path("home/starts.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void serveScriptedClient(const std::string& script = "") {
        // Each start appends the program path and its arguments. A silent launch, for example,
        // writes ".../Quorix.app/Contents/MacOS/Quorix -silentLaunch" and an uninstall writes "...
        // --uninstall". Any extra script runs after that line.
        afx::test::writeSignedZip(archiveFile(), afx::test::scriptedClient("echo \"$0 $*\" >> \"$HOME/starts.log\"\n" + script),
                                  sandbox.path("signing"));
    }
    // Each test gets a fresh manager; some tests replace it partway through.
    pf::Ref<AFXInstallationManager> manager = AFXInstallationManager::makeWithAppID(217);
    Follower follower;
};

TEST_F(AFXInstallationManagerTest, ProgressWeighsThePhases) {
    EXPECT_EQ(manager->appID(), 217);
    expectIdle(manager);
    // The cases show the phase weights: downloading 0.3, preparation 0.1, app installation 0.5 and
    // resources 0.1. For example, the last case gives 0.5×0.3 + 0.6×0.1 = 0.21.
    const struct {
        double downloading, preparation, appInstallation, resources, expected;
    } cases[] = {
        {1.0, 0.0, 0.0, 0.0, 0.3},
        {1.0, 1.0, 0.0, 0.0, 0.4},
        {1.0, 1.0, 1.0, 0.0, 0.9},
        {1.0, 1.0, 1.0, 1.0, 1.0},
        {0.5, 0.6, 0.0, 0.0, 0.21},
    };
    std::vector<double> reported;
    manager->installWithProgressBlock([&](AFXInstallationState, double progress) { reported.push_back(progress); }, nullptr);
    stopAndWait(manager);  // keeps nothing running; the block is cleared
    for (const auto& c : cases) {
        manager->setDownloadingProgress(c.downloading);
        manager->setPreparationProgress(c.preparation);
        manager->setAppInstallationProgress(c.appInstallation);
        manager->setResourcesPreparationProgress(c.resources);
        EXPECT_DOUBLE_EQ(manager->progress(), c.expected);
    }
    // The setters above ran after the stop had cleared the block, so none of them reported.
    EXPECT_TRUE(reported.empty());
    manager->setState(AFXInstallationStateFinished);
    EXPECT_EQ(manager->state(), AFXInstallationStateFinished);
}

TEST_F(AFXInstallationManagerTest, TheFirstPhaseReplacesTheClientLiftsItsQuarantineAndStartsItSilently) {
    fs::create_directories(applications() + "/Quorix.app/Contents");
    // A file from an old client inside the bundle must be gone afterwards, which shows the bundle
    // was replaced rather than merged.
    std::ofstream(applications() + "/Quorix.app/Contents/Old") << "old";
    follower.install(manager);
    ASSERT_TRUE(follower.waitForFirstPhases(1));

    // The real client ran with -silentLaunch: it recorded the launch in the shared defaults.
    const auto shared = pf::UserDefaults::withSuiteName("com.quorix.DesktopClient");
    EXPECT_TRUE(shared->objectForKey("LastSilentLaunchDate").date());
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app/Contents/Old"));
    ASSERT_TRUE(manager->desktopClientURL());
    EXPECT_EQ(manager->desktopClientURL()->path(), applications() + "/Quorix.app");

    EXPECT_EQ(follower.atFirstPhase().state, AFXInstallationStateDownloaded);
    // 0.36 is downloading 1.0×0.3 plus preparation 0.6×0.1.
    EXPECT_DOUBLE_EQ(follower.atFirstPhase().progress, 0.36);
    EXPECT_DOUBLE_EQ(manager->downloadingProgress(), 1.0);

    // The service phase follows; this store has no web API, so the client's services can't
    // tell the environment and the run ends there.
    ASSERT_TRUE(follower.waitForCompletions(1));
    EXPECT_TRUE(follower.completions()[0]);
    EXPECT_EQ(manager->state(), AFXInstallationStateConnectingServicesFailed);
    // Preparation moves up to 0.7 during the service phase, so the total becomes 0.3 + 0.07 =
    // 0.37.
    EXPECT_DOUBLE_EQ(manager->preparationProgress(), 0.7);

    std::vector<Follower::Report> firstPhase;
    for (const auto& report : follower.reports()) {
        // Relies on the states being ordered, with Idle, Downloading and Downloaded first, so this
        // keeps only the first phase's reports.
        if (report.state <= AFXInstallationStateDownloaded) firstPhase.push_back(report);
    }
    ASSERT_GE(firstPhase.size(), 4u);
    EXPECT_EQ(firstPhase.front().state, AFXInstallationStateIdle);  // downloading := 0 comes before state 1
    double last = 0;
    for (const auto& report : follower.reports()) {
        EXPECT_GE(report.progress, last - 1e-12);
        last = report.progress;
    }
    EXPECT_EQ(firstPhase.back().state, AFXInstallationStateDownloaded);
    EXPECT_DOUBLE_EQ(firstPhase.back().progress, 0.36);
    // 0.31 is 0.3 for the finished download plus 0.1×0.1 for preparation.
    EXPECT_DOUBLE_EQ(firstPhase[firstPhase.size() - 2].progress, 0.31);  // preparation 0.1, before the launch
    bool sawDownloading = false;
    for (const auto& report : firstPhase) sawDownloading = sawDownloading || report.state == AFXInstallationStateDownloading;
    EXPECT_TRUE(sawDownloading);

    // A stop takes away the client this run brought, though its services never answered.
    stopAndWait(manager);
    // The client came with this run, so the stop removes it even though its services never
    // answered.
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app"));
    EXPECT_TRUE(manager->lastStopSummary().uninstalledDesktopClient);
}

TEST_F(AFXInstallationManagerTest, RetryAfterADownloadFailureDownloadsAfresh) {
    // A 503 answer to the client archive fails the download.
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(503));
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
    ASSERT_TRUE(follower.completions()[0]);
    EXPECT_EQ(archiveRequests(), 1u);

    server->clearFaults();
    const auto failedDownloader = manager->downloaderWorflow();
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    // A retry after a failed download creates a new downloader workflow and fetches the archive a
    // second time.
    EXPECT_NE(manager->downloaderWorflow(), failedDownloader);
    EXPECT_EQ(archiveRequests(), 2u);
    EXPECT_EQ(follower.atFirstPhase().state, AFXInstallationStateDownloaded);
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AMissingBundleFailsWithTheFrameworkErrorAndRetryStartsTheClientAgain) {
    // "Quorix.app" is a plain file: no bundle can be opened there.
    afx::test::writeZip(archiveFile(), {{"Quorix.app", "not a folder"}});
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
    const pf::Ref<pf::Error> error = follower.completions()[0];
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), AFXDefaultErrorDomain);
    // The error carries this code and names the object kind "Quorix Bundle".
    EXPECT_EQ(error->code(), -401003);
    EXPECT_EQ(error->userInfo()[AFXErrorObjectKindKey], pf::Value("Quorix Bundle"));
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app"));
    // A failed bundle check launches nothing.
    EXPECT_TRUE(clientStarts().empty());

    // Now a valid signed client is served, so the retry downloads it again and starts it.
    serveScriptedClient();
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    const auto storedURL = manager->desktopClientURL();
    ASSERT_TRUE(storedURL);
    EXPECT_EQ(storedURL->path(), applications() + "/Quorix.app");
    ASSERT_EQ(clientStarts().size(), 1u);
    EXPECT_EQ(clientStarts()[0], storedURL->path() + "/Contents/MacOS/Quorix -silentLaunch");
    EXPECT_EQ(archiveRequests(), 2u);
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AnArchiveWithoutTheClientFailsWithTheGenericErrorAndLandsNothing) {
    // The archive holds another app and a loose file but no Quorix.app.
    afx::test::writeZip(archiveFile(), {{"Other.app/Contents/Info.plist", "<plist/>"}, {"Read Me.txt", "hello"}});
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    const pf::Ref<pf::Error> error = follower.completions()[0];
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AFXDefaultErrorDomain, -401109));
    EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
    // Nothing from the archive is left in Applications.
    EXPECT_FALSE(fs::exists(applications() + "/Other.app"));
    EXPECT_FALSE(fs::exists(applications() + "/Read Me.txt"));
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AClientThatIsNoBundleIsTakenAwayWithWhatCameWithIt) {
    // Helper.app comes from the same archive and must be removed together with the broken client.
    afx::test::writeZip(archiveFile(), {{"Quorix.app", "not a folder"}, {"Helper.app/Contents/x", "x"}});
    fs::create_directories(applications() + "/Neighbour.app");
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    EXPECT_TRUE(follower.completions()[0]->is(AFXDefaultErrorDomain, -401003));
    EXPECT_FALSE(fs::exists(applications() + "/Quorix.app"));
    EXPECT_FALSE(fs::exists(applications() + "/Helper.app"));
    EXPECT_TRUE(fs::exists(applications() + "/Neighbour.app"));  // not this run's
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AClientTheMakerDidNotSignIsADownloadFailureThatLandsNothing) {
    const auto client = afx::test::scriptedClient("echo \"$0 $*\" >> \"$HOME/starts.log\"");
    auto tampered = afx::test::signedItems(client, sandbox.path("signing"));
    for (auto& item : tampered)
        if (item.name == "Quorix.app/Contents/MacOS/Quorix") item.content += "echo changed after signing\n";
    auto otherApp = client;
    for (auto& item : otherApp)
        if (item.name == "Quorix.app/Contents/Info.plist")
            item.content.replace(item.content.find("com.quorix.DesktopClient"), 24, "com.quorix.SomethingElse");
    struct Case {
        const char* what;
        std::vector<afx::test::ZipItem> items;
    };
    const Case cases[] = {{"unsigned", client},
                          {"changed after signing", tampered},
                          {"another app of the team", afx::test::signedItems(otherApp, sandbox.path("signing"))}};
    std::size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        afx::test::writeZip(archiveFile(), c.items);
        // A new manager for each case. The follower is shared, so its completion count grows by
        // one per case.
        manager = AFXInstallationManager::makeWithAppID(217);
        follower.install(manager);
        ASSERT_TRUE(follower.waitForCompletions(++runs));
        EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
        const pf::Ref<pf::Error> error = follower.completions().back();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AFXDefaultErrorDomain, AFXErrorCodeAppSignatureCheckFailed)) << error->description();
        EXPECT_EQ(error->localizedDescription(), "The downloaded Quorix desktop client is not signed by Quorix, so it was not installed.");
        EXPECT_FALSE(fs::exists(applications() + "/Quorix.app"));
        // The signature check comes before any launch, so nothing starts in any of these cases.
        EXPECT_TRUE(clientStarts().empty());
        stopAndWait(manager);
    }
}

TEST_F(AFXInstallationManagerTest, OnlyTheClientLandsAndItsPermissionsAreRepaired) {
    // A signed client whose archive also brings a "Quorix" folder (where the vendor apps go)
    // and loose modes: everyone may write the executable, a helper is set-user-ID.
    auto items = afx::test::scriptedClient("echo \"$0 $*\" >> \"$HOME/starts.log\"");
    // The helper gets a mode here, and the stricter mode after signing below, so the archive
    // carries loose permissions.
    items.push_back({"Quorix.app/Contents/Resources/helper", "#!/bin/sh\n", 0755});
    items = afx::test::signedItems(items, sandbox.path("signing"));
    for (auto& item : items) {
        if (item.name == "Quorix.app/Contents/MacOS/Quorix") item.mode = 0777;
        if (item.name == "Quorix.app/Contents/Resources/helper") item.mode = 04755;
    }
    // A vendor app folder inside the client archive must not land on the machine.
    items.push_back({"Quorix/Tidewell Vavorav.app/Contents/Info.plist", "<plist/>"});
    afx::test::writeZip(archiveFile(), items);
    // A vendor app that already exists must survive the client's installation.
    fs::create_directories(applications() + "/Quorix/Mine.app");
    follower.install(manager);
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    EXPECT_EQ(clientStarts().size(), 1u);
    EXPECT_FALSE(fs::exists(applications() + "/Quorix/Tidewell Vavorav.app"));
    EXPECT_TRUE(fs::exists(applications() + "/Quorix/Mine.app"));
    for (const char* file : {"Quorix.app/Contents/MacOS/Quorix", "Quorix.app/Contents/Resources/helper"}) {
        struct stat info {};
        ASSERT_EQ(::stat((applications() + "/" + file).c_str(), &info), 0) << file;
        // After repair, no group or other write bit and no set-user-ID or set-group-ID bit
        // remains. For example, 0777 loses its group and other write bits and 04755 loses
        // set-user-ID.
        EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID), 0u) << file;
    }
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AStopWhileTheQuarantineIsLiftedPreventsTheLaunch) {
    serveScriptedClient();
    std::atomic<bool> stopIssued{false};
    pf::DispatchSemaphore stopped;
    // The handler runs on the run's queue. Because it blocks there until the stop has dropped the
    // downloader workflow, the run cannot reach the launch before the stop's bookkeeping is done.
    manager->setFirstPhaseStepHandler([&](AFXInstallationManager::FirstPhaseStep step, const pf::URL&) {
        if (step != AFXInstallationManager::FirstPhaseStep::QuarantineLifted) return;
        // The stop lands in the gap: its bookkeeping is done before the run goes on (the
        // rest of the stop waits for this queue).
        manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
        stopIssued = true;
        follower.waiter.waitFor([&] { return !manager->downloaderWorflow(); }, std::chrono::seconds(60));
    });
    follower.install(manager);
    ASSERT_TRUE(stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(120))));
    EXPECT_TRUE(stopIssued);
    // The stop came between lifting the quarantine and the launch, so the client never started and
    // no first phase ended.
    EXPECT_TRUE(clientStarts().empty());  // nothing launched
    EXPECT_EQ(follower.firstPhases(), 0);
    expectIdle(manager);
}

TEST_F(AFXInstallationManagerTest, TheQuarantineIsGoneBeforeTheClientStarts) {
    serveScriptedClient();
    std::vector<std::string> stillQuarantined;
    bool checked = false;
    manager->setFirstPhaseStepHandler([&](AFXInstallationManager::FirstPhaseStep step, const pf::URL& application) {
        const std::vector<std::string> items = {application.path(), application.path() + "/Contents/MacOS/Quorix"};
        if (step == AFXInstallationManager::FirstPhaseStep::Unpacked) {
            // Puts a quarantine attribute on the bundle and on its executable right after
            // unpacking, so the lifting step has something to remove.
            for (const auto& item : items) ASSERT_TRUE(pf::setExtendedAttribute(item, AFXQuarantineAttributeName, pf::Data::fromString("0083;")));
            return;
        }
        // Every later step must come before the client starts and find neither item still
        // quarantined.
        EXPECT_TRUE(clientStarts().empty());
        for (const auto& item : items) {
            if (pf::extendedAttribute(item, AFXQuarantineAttributeName)) stillQuarantined.push_back(item);
        }
        checked = true;
    });
    follower.install(manager);
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    EXPECT_TRUE(checked);
    // gtest builds this message only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(stillQuarantined.empty()) << stillQuarantined.front();
    EXPECT_EQ(clientStarts().size(), 1u);
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, TheSilentLaunchEndsWithTheClientNotWithWhatItLeavesRunning) {
    // The client leaves a process behind (as it leaves its agent) that holds its stderr.
    serveScriptedClient("sleep 300 & echo $! > \"$HOME/left.pid\"\necho starting >&2");
    follower.install(manager);
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    std::ifstream pidFile(sandbox.path("home/left.pid"));
    pid_t left = 0;
    pidFile >> left;
    ASSERT_GT(left, 0);
    // Signal 0 only checks that the process exists: the phase ended while the left-behind process
    // was still running.
    EXPECT_EQ(::kill(left, 0), 0);  // the phase went on while it still ran
    ::kill(left, SIGKILL);
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, AnErrorPageNeitherStartsTheDownloadNorMovesItsProgress) {
    // A 404 answer means the store returns an error page instead of the archive.
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(404));
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    for (const auto& report : follower.reports()) {
        EXPECT_NE(report.state, AFXInstallationStateDownloading);
        // Every report stays at 0 and none is in Downloading, so the error page counted as neither
        // a download start nor progress.
        EXPECT_EQ(report.progress, 0);
    }
    EXPECT_EQ(manager->downloadingProgress(), 0);
    EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, RetryAfterAServiceFailureStartsTheClientAgainWithoutDownloading) {
    // The scripted client serves nothing: connecting to its services fails.
    serveScriptedClient();
    follower.install(manager);
    ASSERT_TRUE(follower.waitForCompletions(1));
    EXPECT_EQ(manager->state(), AFXInstallationStateConnectingServicesFailed);
    EXPECT_TRUE(follower.completions()[0]);
    const auto storedURL = manager->desktopClientURL();
    ASSERT_TRUE(storedURL);
    // The retry reuses the stored client URL and starts the client again without downloading it.
    manager->retryAfterError();
    ASSERT_TRUE(follower.waitForFirstPhases(2));
    EXPECT_EQ(archiveRequests(), 1u);  // no new download
    ASSERT_EQ(clientStarts().size(), 2u);
    EXPECT_EQ(clientStarts()[1], storedURL->path() + "/Contents/MacOS/Quorix -silentLaunch");
    EXPECT_EQ(manager->desktopClientURL(), storedURL);
    ASSERT_TRUE(follower.waitForCompletions(2));
    EXPECT_EQ(manager->state(), AFXInstallationStateConnectingServicesFailed);
    // The client still counts as this run's install, even after the retry.
    EXPECT_FALSE(manager->quorixWasInstalledBefore());
    stopAndWait(manager);
}

TEST_F(AFXInstallationManagerTest, StopFromEveryStateOfTheFirstPhaseReturnsToIdleAndReportsNothingMore) {
    // Idle.
    stopAndWait(manager);
    expectIdle(manager);

    // Downloading: a slow transfer.
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(32768, std::chrono::milliseconds(20)));
    follower.install(manager);
    ASSERT_TRUE(follower.waiter.waitFor([&] { return manager->state() == AFXInstallationStateDownloading; }));
    stopAndWait(manager);
    expectIdle(manager);
    // Baseline for the final check that this follower got nothing after its stop.
    auto reportsAtStop = follower.reports().size();
    EXPECT_FALSE(manager->downloaderWorflow());

    // Downloading failed.
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(404));
    Follower failed;
    failed.install(manager);
    ASSERT_TRUE(failed.waitForCompletions(1));
    EXPECT_EQ(manager->state(), AFXInstallationStateDownloadingFailed);
    stopAndWait(manager);
    expectIdle(manager);

    // Downloaded, in the middle of the silent launch: the client takes its time, and the
    // stop waits for it rather than letting it report afterwards. (A stop that lands before
    // the launch prevents it; that gap has a test of its own.)
    server->clearFaults();
    // The client takes three seconds to start, so the stop arrives while the silent launch is
    // still running.
    serveScriptedClient("sleep 3");
    Follower launching;
    pf::DispatchSemaphore stopped;
    launching.install(manager);
    // Waits until the client has recorded its start, which means the launch is under way.
    ASSERT_TRUE(launching.waiter.waitFor([&] { return clientStarts().size() == 1; }));  // the client runs
    manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
    ASSERT_TRUE(stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(120))));
    expectIdle(manager);
    const auto launchingReports = launching.reports().size();
    // The launch under way was not cut short; then the client this run brought was
    // uninstalled with its own program (its services never answered).
    ASSERT_EQ(clientStarts().size(), 2u);
    EXPECT_TRUE(clientStarts()[0].ends_with("/Contents/MacOS/Quorix -silentLaunch")) << clientStarts()[0];
    EXPECT_TRUE(clientStarts()[1].ends_with("/Contents/MacOS/Quorix --uninstall")) << clientStarts()[1];
    EXPECT_TRUE(manager->lastStopSummary().uninstalledDesktopClient);

    // Downloaded, after the first phase.
    Follower done;
    done.install(manager);
    ASSERT_TRUE(done.waitForFirstPhases(1));
    EXPECT_EQ(done.atFirstPhase().state, AFXInstallationStateDownloaded);
    stopAndWait(manager);
    expectIdle(manager);

    // Nothing reached any of the followers after their stop.
    pf::Ref<AFXDownloaderWorkflow> none = manager->downloaderWorflow();
    EXPECT_FALSE(none);
    EXPECT_EQ(follower.reports().size(), reportsAtStop);
    EXPECT_TRUE(follower.completions().empty());
    // The failed run's one completion came before its stop; nothing came after it.
    EXPECT_EQ(failed.completions().size(), 1u);
    EXPECT_EQ(launching.reports().size(), launchingReports);
    // The launching run's last report is Downloaded. Its first phase never counted as done because
    // the stop took over.
    EXPECT_EQ(launching.reports().back().state, AFXInstallationStateDownloaded);
    EXPECT_EQ(launching.firstPhases(), 0);
    EXPECT_TRUE(launching.completions().empty());
}

// A stop in each phase with a new install asked for right behind it, without waiting: the
// new run goes its own way to the end (the services fail in this store), and nothing of the
// stopped run (its download, its launch, its service answers, its undo) reaches the new run's
// blocks or the manager's state afterwards.
TEST_F(AFXInstallationManagerTest, ANewInstallRightAfterAStopRunsAloneWhateverTheStoppedRunStillDoes) {
    // Each case names a phase, prepares the store so that phase lasts, tells when the phase is
    // reached, and says whether the client logs its starts.
    struct Case {
        const char* phase;
        std::function<void()> prepare;
        std::function<bool()> reached;
        bool scripted;  // the client records its starts
    };
    const Case cases[] = {
        {"downloading",
         [&] {
             server->setFault(afx::test::kArchivePath,
                              store::StoreFault::drip(32768, std::chrono::milliseconds(20)));
         },
         [&] { return manager->state() == AFXInstallationStateDownloading; }, false},
        {"launching the client", [&] { serveScriptedClient("sleep 2"); },
         [&] { return clientStarts().size() == 1; }, true},
        {"connecting to its services", [&] { serveScriptedClient(); },
         [&] { return manager->state() == AFXInstallationStateConnectingServices; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // Each case counts client starts from zero.
        std::filesystem::remove(sandbox.path("home/starts.log"));
        c.prepare();
        Follower stopped;
        stopped.install(manager);
        ASSERT_TRUE(stopped.waiter.waitFor(c.reached));
        // Faults are cleared before the new run, so only the stopped run is slowed down.
        server->clearFaults();
        std::atomic<std::size_t> reportsAtStop{0};
        std::atomic<bool> stopDone{false};
        // The callback records how many reports the stopped run had when the stop completed;
        // nothing may be added after that.
        manager->stopInstallationWithCallback([&] {
            reportsAtStop = stopped.reports().size();
            stopDone = true;
        });
        Follower fresh;
        // The new install starts right away, without waiting for the stop to finish.
        fresh.install(manager);

        ASSERT_TRUE(fresh.waitForCompletions(1));
        // The stop completed before the new run did.
        EXPECT_TRUE(stopDone);
        ASSERT_TRUE(fresh.completions()[0]);
        EXPECT_EQ(fresh.firstPhases(), 1);
        EXPECT_EQ(manager->state(), AFXInstallationStateConnectingServicesFailed);
        EXPECT_DOUBLE_EQ(manager->preparationProgress(), 0.7);
        // The new run keeps its own downloader workflow until it is stopped.
        EXPECT_TRUE(manager->downloaderWorflow());
        const auto reports = fresh.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front().state, AFXInstallationStateIdle);
        EXPECT_EQ(reports.front().progress, 0);
        double last = 0;
        for (const auto& report : reports) {
            EXPECT_GE(report.progress, last - 1e-12) << "state " << report.state;
            last = report.progress;
        }
        EXPECT_EQ(stopped.reports().size(), reportsAtStop.load());
        EXPECT_TRUE(stopped.completions().empty());
        // Whatever the stopped run's undo did to its client came before the new run's client.
        EXPECT_TRUE(std::filesystem::exists(applications() + "/Quorix.app"));
        if (c.scripted) {
            // The stopped run's client was uninstalled with its own program, whether its
            // services never came (the launch) or could not name an uninstaller (connecting).
            EXPECT_TRUE(manager->lastStopSummary().uninstalledDesktopClient);
            const auto starts = clientStarts();
            // Three starts: the stopped run's launch, its uninstall, and the new run's launch.
            ASSERT_EQ(starts.size(), 3u);
            EXPECT_TRUE(starts[1].ends_with(" --uninstall")) << starts[1];
            EXPECT_EQ(std::count_if(
                          starts.begin(), starts.end(),
                          [](const std::string& line) { return line.ends_with(" -silentLaunch"); }),
                      2);
            EXPECT_TRUE(starts.back().ends_with(" -silentLaunch")) << starts.back();
        }
        stopAndWait(manager);
        expectIdle(manager);
    }
}

TEST_F(AFXInstallationManagerTest,
       RestartAndRetryFromOtherStatesRunThePhaseAgainWithTheSameCallbacks) {
    serveScriptedClient();
    follower.install(manager);
    ASSERT_TRUE(follower.waitForFirstPhases(1));
    // A restart runs the first phase again with the blocks from the first install.
    manager->restart();
    ASSERT_TRUE(follower.waitForFirstPhases(2));
    ASSERT_TRUE(follower.waiter.waitFor([&] { return manager->state() == AFXInstallationStateConnectingServicesFailed; }));
    manager->setState(AFXInstallationStateFinished);
    // The state is set to Finished by hand to show that retryAfterError restarts when the state is
    // not a failure.
    manager->retryAfterError();  // state 9 is no failure: retry restarts
    ASSERT_TRUE(follower.waitForFirstPhases(3));
    const auto lines = clientStarts();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with(" -silentLaunch"); }),
              3);
    // Each of the three runs downloaded the archive again.
    EXPECT_EQ(archiveRequests(), 3u);
    EXPECT_EQ(follower.atFirstPhase().state, AFXInstallationStateDownloaded);
    // Each run reported its way through the download again, with the same block.
    std::size_t starts = 0;
    // A report of Idle at progress 0 marks the start of a run, so there must be at least three.
    for (const auto& report : follower.reports()) starts += report.state == AFXInstallationStateIdle && report.progress == 0;
    EXPECT_GE(starts, 3u);
    stopAndWait(manager);
}

}  // namespace
