/*
 * Drives the installer window controller through Qt under GoogleTest, against the fixture's local
 * store. It checks that the status text and the progress bar follow the installation manager's
 * states, that every widget and alert carries its identifier, and how the close, stop, retry,
 * launch and quit choices play out through the modal alerts. Each test builds a controller with
 * make() or makeIdle(), which inject a counting terminate callback and a manual slideshow clock,
 * then polls with runUntil until the asynchronous run reaches the state under test. TearDown stops
 * any live manager and waits for it before the store fixture goes away. A last test checks the
 * English string table for every key the window uses.
 */
#include "Installer/UI/AFXInstallationWindowController.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "Installer/Tests/InstallerTestSupport.h"
#include "Installer/UI/AFXInstallationAlerts.h"
#include "Installer/UI/AFXInstallerAccessibilityIdentifiers.h"
#include "Installer/UI/AFXInstallerLocalizedString.h"
#include "Installer/UI/AFXQtMainQueueBridge.h"
#include "Installer/UI/KTErrorPresentationController.h"
#include "Installer/UI/Onboarding/AFXColorfulProgressIndicator.h"
#include "Installer/UI/Onboarding/AFXOnboardingContentView.h"
#include "Installer/UI/Onboarding/AFXPaginationView.h"
#include "Installer/UI/Tests/AFXQtTestSupport.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/System/StringTable.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

namespace {

using afx::test::clickAlertButton;
using afx::test::runUntil;
using afx::test::visibleAlert;
using Controller = AFXInstallationWindowController;

// Resolves a key through the same lookup the controller uses, so expectations compare against the
// loaded table and not against wording copied into the test.
QString text(const char* key) { return AFXInstallerLocalizedString(key); }

// A clock that moves only when the test moves it.
struct ManualClock {
    // A fixed starting point; the tests only compare fire dates with now plus an offset, so only
    // differences between readings matter.
    AFXScheduler::Date now = AFXScheduler::Date(std::chrono::hours(24 * 365 * 50));
    // The closure reads now through this on every call, so advancing now also moves the
    // controller's time. The clock must outlive every controller holding the closure: controller
    // is declared after clock, so it is destroyed first, and TearDown resets it earlier still.
    AFXScheduler::Now function() {
        return [this] { return now; };
    }
};

// Fixture over the store test base: it owns the controller under test, the clock handed to it and
// the count of terminate calls, and undoes any run in TearDown.
class AFXInstallationWindowControllerTest : public afx::test::StoreTest {
protected:
    void TearDown() override {
        if (controller) {
            // Only controllers that started a run have a manager; makeIdle's version failure
            // leaves none, so there is nothing to stop.
            if (const auto manager = controller->installationManager()) {
                // Nothing of the run may go on after the test.
                pf::DispatchSemaphore stopped;
                // The semaphore is captured by value and signalled from the manager's callback, so
                // the wait below returns once the stop has completed, whichever queue it finishes
                // on.
                manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
                // A bounded wait: a stop that never completes fails this check after 120 s instead
                // of hanging the suite.
                EXPECT_TRUE(stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(120))));
            }
            // The controller goes before the leftover alerts are closed and before the base
            // fixture tears down the store it talked to.
            controller.reset();
        }
        // Alerts are top-level message boxes; any still open would be found by the next test's
        // visibleAlert lookup, so each one is closed here.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
        }
        afx::test::settle();
        afx::test::StoreTest::TearDown();
    }

    // Defaults are filled only where the caller left them empty, so a test can still pass its own
    // terminate or clock. Terminating only increments the counter, so the process keeps running.
    // The window is shown here because later checks rely on isVisible and on focus.
    std::unique_ptr<Controller> make(Controller::Options options = {}) {
        if (!options.terminate) options.terminate = [this] { ++terminations; };
        if (!options.slideshowClock) options.slideshowClock = clock.function();
        auto made = Controller::makeWindowController(std::move(options));
        made->showWindow();
        return made;
    }
    // A window whose version check failed: nothing is started, nothing is downloaded.
    std::unique_ptr<Controller> makeIdle() {
        Controller::Options options;
        // The required minimum is set far above the reported current version, so the check fails.
        // The alert text must later contain both strings.
        options.minimumSystemVersion = "999999";
        options.currentSystemVersion = [] { return std::string("6.1.0"); };
        return make(std::move(options));
    }
    // Returns nullptr when runUntil gives up before an alert with that identifier appears, so
    // callers assert on the result before using it.
    QMessageBox* waitForAlert(const char* identifier) {
        QMessageBox* alert = nullptr;
        runUntil([&] { return (alert = visibleAlert(QString::fromUtf8(identifier))) != nullptr; });
        return alert;
    }
    // Waits up to 30 s; the slideshow tests wait on this before each page change so the next
    // change is not refused.
    bool waitForPaginationEnabled() {
        return runUntil([&] { return controller->paginationView()->isPaginationEnabled(); }, std::chrono::seconds(30));
    }

    AFXQtMainQueueBridge bridge;
    ManualClock clock;
    // Counts calls to the terminate callback that make installs; tests compare it with 0 or 1 to
    // tell whether a choice quit.
    int terminations = 0;
    std::unique_ptr<Controller> controller;
};

// Maps manager states to status texts: 0–2 give downloading, 3, 5 and 8 give installing, 9 gives
// ready, and -1 and 10 give an empty text. For example, state 3 yields the installing text and
// state 10 yields an empty QString.
TEST_F(AFXInstallationWindowControllerTest, StatusTextsFollowTheManagerStates) {
    const struct {
        std::int64_t state;
        const char* key;
    } cases[] = {{0, "StatusTextFieldAppDownloading"}, {1, "StatusTextFieldAppDownloading"},
                 {2, "StatusTextFieldAppDownloading"}, {3, "StatusTextFieldAppInstalling"},
                 {5, "StatusTextFieldAppInstalling"},  {8, "StatusTextFieldAppInstalling"},
                 {9, "StatusTextFieldAppReady"},       {-1, nullptr},
                 {10, nullptr}};
    // An idle controller has no run of its own, so only the reports made in this loop reach the
    // label and the bar.
    controller = makeIdle();
    for (const auto& c : cases) {
        const QString expected = c.key ? text(c.key) : QString();
        EXPECT_EQ(Controller::statusTextForInstallationState(c.state), expected) << c.state;
        // The reported progress of 0.25 must reach the bar unchanged for every state, including
        // the out-of-range ones whose status text is empty.
        controller->installationDidReport(static_cast<AFXInstallationState>(c.state), 0.25);
        EXPECT_EQ(controller->statusTextField()->text(), expected) << c.state;  // outside 0–9: empty
        EXPECT_DOUBLE_EQ(controller->progressBar()->doubleValue(), 0.25);
    }
}

// Each identifier must find its widget by object name through findChild, and that widget's
// accessible name must be the same string.
TEST_F(AFXInstallationWindowControllerTest, EveryAccessibilityIdentifierIsFoundAsObjectAndAccessibleName) {
    controller = makeIdle();
    QWidget* window = controller->window();
    EXPECT_EQ(window->objectName(), AFXInstallerAccessibilityIdentifierMainWindow);
    EXPECT_EQ(window->accessibleName(), AFXInstallerAccessibilityIdentifierMainWindow);
    EXPECT_EQ(window->windowTitle(), "install-tidewell-vavorav");
    for (const char* identifier :
         {AFXInstallerAccessibilityIdentifierStopButton, AFXInstallerAccessibilityIdentifierLaunchButton,
          AFXInstallerAccessibilityIdentifierProgressBar, AFXInstallerAccessibilityIdentifierQuorixLogoView,
          AFXInstallerAccessibilityIdentifierInstallationStatusLabel, AFXInstallerAccessibilityIdentifierPaginationView,
          AFXInstallerAccessibilityIdentifierOnboardingContentView, AFXInstallerAccessibilityIdentifierOnboardingTopPane,
          AFXInstallerAccessibilityIdentifierOnboardingTopPaneIconView,
          AFXInstallerAccessibilityIdentifierOnboardingTitleLabel,
          AFXInstallerAccessibilityIdentifierOnboardingDescriptionLabel}) {
        QWidget* found = window->findChild<QWidget*>(QString::fromUtf8(identifier));
        ASSERT_TRUE(found) << identifier;
        EXPECT_EQ(found->accessibleName(), identifier);
    }
    // Before any page change, the content view shown is the first screen's view.
    EXPECT_EQ(controller->onboardingContentView(), AFXOnboardingContentView::firstScreenContentView());

    // The alerts: the window's sheets and both of their buttons.
    const struct {
        // The alerts are built directly from their factory functions with the window as parent and
        // are never shown; the unique_ptr deletes each one at the end of the test.
        std::unique_ptr<QMessageBox> alert;
        const char* identifier;
        const char* title;
        const char* first;
        const char* second;
    } alerts[] = {
        {std::unique_ptr<QMessageBox>(AFXInstallationIncompleteAlert(window)),
         AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow, "IncompleteInstallAlertTitle",
         "IncompleteInstallAlertDefaultButton", "IncompleteInstallAlertAlterButton"},
        {std::unique_ptr<QMessageBox>(AFXInstallationErrorAlert(std::nullopt, window)),
         AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow, "FailedInstallAlertTitle",
         "FailedInstallAlertDefaultButton", "FailedInstallAlertAlterButton"},
    };
    for (const auto& a : alerts) {
        EXPECT_EQ(a.alert->objectName(), a.identifier);
        EXPECT_EQ(a.alert->accessibleName(), a.identifier);
        EXPECT_EQ(a.alert->text(), text(a.title));
        // Buttons are found by their response code, so first and second mean the default button
        // and the other button regardless of their order on screen.
        QPushButton* first = AFXAlertButtonWithResponse(a.alert.get(), AFXAlertFirstButtonReturn);
        QPushButton* second = AFXAlertButtonWithResponse(a.alert.get(), AFXAlertSecondButtonReturn);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->text(), text(a.first));
        EXPECT_EQ(second->text(), text(a.second));
        EXPECT_EQ(first->objectName(), AFXInstallerAccessibilityIdentifierInstallationAlertDefaultButton);
        EXPECT_EQ(second->accessibleName(), AFXInstallerAccessibilityIdentifierInstallationAlertAlterButton);
    }
    // The incomplete alert warns and the error alert is critical; this is the only difference in
    // their icons.
    EXPECT_EQ(alerts[0].alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alerts[1].alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alerts[1].alert->informativeText(), text("FailedInstallAlertDefaultDescription"));
}

TEST_F(AFXInstallationWindowControllerTest, AnOlderSystemGetsTheVersionErrorWhoseOptionQuitsAndNothingStarts) {
    controller = makeIdle();
    // A failed version check starts nothing: there is no manager and no slideshow scheduler.
    EXPECT_FALSE(controller->installationManager());
    EXPECT_FALSE(controller->selectNextPageScheduler());
    QMessageBox* alert = waitForAlert("");
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->text().indexOf("999999"), -1) << alert->text().toStdString();
    EXPECT_NE(alert->text().indexOf("6.1.0"), -1) << alert->text().toStdString();
    EXPECT_EQ(alert->parentWidget(), controller->window());
    EXPECT_EQ(terminations, 0);
    // The version alert's first button quits; the terminate call arrives asynchronously, hence the
    // wait below.
    ASSERT_TRUE(clickAlertButton(alert, AFXAlertFirstButtonReturn));
    ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
    // No archive request reached the store, so nothing was downloaded.
    EXPECT_EQ(archiveRequests(), 0u);
    // Nothing runs: quitting needs no confirmation.
    std::optional<bool> canClose;
    // Without a run the answer comes synchronously, which is why canClose is read right away
    // without runUntil.
    controller->checkCanCloseWindowWithCallback([&](bool answer) { canClose = answer; });
    EXPECT_EQ(canClose, true);
    // Even though the user chose to quit, the exit status records the version failure as failed.
    EXPECT_EQ(controller->exitStatus(), Controller::ExitFailed);
}

TEST_F(AFXInstallationWindowControllerTest, ProgressAndStatusFollowTheRealRunIntoTheServicePhase) {
    // This fixture's store serves the client but no web API: the client's services can't
    // tell the environment, and the run fails in state 5.
    controller = make();
    ASSERT_TRUE(controller->installationManager());
    // Polls while the run proceeds and keeps each distinct progress value and status text in the
    // order seen; the loop ends when the error alert exists.
    EXPECT_EQ(controller->installationManager()->appID(), 217);
    std::vector<double> progress;
    QStringList statuses;
    ASSERT_TRUE(runUntil([&] {
        const double value = controller->progressBar()->doubleValue();
        if (progress.empty() || progress.back() != value) progress.push_back(value);
        const QString status = controller->statusTextField()->text();
        if (statuses.isEmpty() || statuses.back() != status) statuses.push_back(status);
        return controller->errorAlert() != nullptr;
    }));
    EXPECT_EQ(statuses.front(), text("StatusTextFieldAppDownloading"));
    EXPECT_EQ(statuses.back(), text("StatusTextFieldAppInstalling")) << statuses.join(" | ").toStdString();
    // Never backwards; past the first phase (0.3 download + 0.1 × 0.7 once the services answer).
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]) << i;
    // The tight tolerance requires the bar to stop exactly at the point the services phase
    // reached, not merely past it.
    EXPECT_NEAR(controller->progressBar()->doubleValue(), 0.37, 1e-9);
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateConnectingServicesFailed);
    // The failure in state 5 comes after the app bundle was unpacked, so its executable is on
    // disk.
    EXPECT_TRUE(std::filesystem::exists(applications() + "/Quorix.app/Contents/MacOS/Quorix"));
    EXPECT_EQ(controller->exitStatus(), Controller::ExitFailed);
    // After a failure the launch button stays hidden.
    EXPECT_FALSE(controller->launchButton()->isVisible());
}

TEST_F(AFXInstallationWindowControllerTest, ClosingDuringTheInstallationAsksAndStopsOnlyWhenTheUserChoosesTo) {
    // A slow download keeps the installation in state 1.
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(4096, std::chrono::milliseconds(50)));
    controller = make();
    ASSERT_TRUE(runUntil([&] { return controller->installationManager()->state() == AFXInstallationStateDownloading; }));

    // The window's close button goes to the quit arbitration and stays open.
    EXPECT_FALSE(controller->window()->close());
    EXPECT_EQ(terminations, 1);

    // "Continue" keeps the installation running.
    std::optional<bool> canClose;
    controller->checkCanCloseWindowWithCallback([&](bool answer) { canClose = answer; });
    QMessageBox* alert = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), controller->window());
    // The answer waits for the user: no callback has run while the alert is open.
    EXPECT_FALSE(canClose.has_value());
    // The first button is "Continue": the answer is no and the download goes on.
    ASSERT_TRUE(clickAlertButton(alert, AFXAlertFirstButtonReturn));
    ASSERT_TRUE(runUntil([&] { return canClose.has_value(); }));
    EXPECT_FALSE(*canClose);
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateDownloading);

    // "Stop and Quit" stops first, then answers yes.
    canClose.reset();
    controller->checkCanCloseWindowWithCallback([&](bool answer) { canClose = answer; });
    alert = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow);
    ASSERT_TRUE(alert);
    // The second button stops the run first; only after that does the answer arrive, with the
    // manager idle, the partial bundle removed and the exit status set to stopped.
    ASSERT_TRUE(clickAlertButton(alert, AFXAlertSecondButtonReturn));
    ASSERT_TRUE(runUntil([&] { return canClose.has_value(); }));
    EXPECT_TRUE(*canClose);
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateIdle);
    EXPECT_FALSE(std::filesystem::exists(applications() + "/Quorix.app"));
    EXPECT_EQ(controller->exitStatus(), Controller::ExitStopped);
    // A stop also ends the slideshow, so no scheduler remains.
    EXPECT_FALSE(controller->selectNextPageScheduler());
}

TEST_F(AFXInstallationWindowControllerTest, AFailureShowsTheErrorAlertAndRetryGoesOn) {
    // Every archive request gets a 503, so each attempt fails in the downloading phase.
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(503));
    controller = make();
    for (int failure = 1; failure <= 2; ++failure) {  // retry is unlimited: each failure asks again
        SCOPED_TRACE(failure);
        QMessageBox* alert = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->parentWidget(), controller->window());
        EXPECT_EQ(alert->informativeText(), text("FailedInstallAlertDefaultDescription"));
        EXPECT_NE(alert->detailedText().indexOf("503"), -1) << alert->detailedText().toStdString();
        EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateDownloadingFailed);
        // Faults are cleared before the second retry, so that third request succeeds and the run
        // moves past downloading.
        if (failure == 2) server->clearFaults();
        ASSERT_TRUE(clickAlertButton(alert, AFXAlertFirstButtonReturn));  // hides it at once
    }
    ASSERT_TRUE(runUntil([&] { return controller->installationManager()->state() >= AFXInstallationStateConnectingServices; }));
    // Three requests in total: two failed attempts and the successful one after the second retry,
    // with no quit in between.
    EXPECT_EQ(archiveRequests(), 3u);
    EXPECT_EQ(terminations, 0);
}

TEST_F(AFXInstallationWindowControllerTest, QuittingFromTheErrorAlertStopsThenQuitsAsFailed) {
    // Every archive request answers 404, so the first attempt fails and the error alert appears.
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(404));
    controller = make();
    QMessageBox* alert = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow);
    ASSERT_TRUE(alert);
    // The error alert's second button stops the run, then quits; the exit status stays failed
    // rather than stopped because the run had already failed.
    ASSERT_TRUE(clickAlertButton(alert, AFXAlertSecondButtonReturn));
    ASSERT_TRUE(runUntil([&] { return terminations == 1; }));
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateIdle);
    EXPECT_EQ(controller->exitStatus(), Controller::ExitFailed);
}

TEST_F(AFXInstallationWindowControllerTest, StoppingWhileTheErrorAlertShowsClosesItWithoutRetrying) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(404));
    controller = make();
    ASSERT_TRUE(waitForAlert(AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow));
    std::optional<bool> canClose;
    // Asking to close while the error alert is open brings the incomplete alert as well; choosing
    // stop must also dismiss the error alert.
    controller->checkCanCloseWindowWithCallback([&](bool answer) { canClose = answer; });
    QMessageBox* question = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow);
    ASSERT_TRUE(question);
    ASSERT_TRUE(clickAlertButton(question, AFXAlertSecondButtonReturn));
    ASSERT_TRUE(runUntil([&] { return canClose.has_value(); }));
    EXPECT_TRUE(*canClose);
    QMessageBox* left = visibleAlert();
    // GoogleTest streams the message only when the check fails, so left is dereferenced only when
    // it is non-null.
    EXPECT_FALSE(left) << left->objectName().toStdString() << ": " << left->text().toStdString();
    afx::test::settle();
    // A single request means dismissing the error alert during the stop was not taken as its retry
    // button.
    EXPECT_EQ(archiveRequests(), 1u);  // the closed error alert did not retry
    EXPECT_FALSE(controller->installationManager()->downloaderWorflow());
    EXPECT_EQ(controller->exitStatus(), Controller::ExitStopped);
}

// State 9 and a completion without an error are fed by hand to an idle controller, so the success
// UI is tested without a download.
TEST_F(AFXInstallationWindowControllerTest, SuccessSwapsStopForLaunchAndFadesTheStatusAndTheBar) {
    // The report and completion of state 9 are given here, without a run.
    controller = makeIdle();
    controller->installationDidReport(AFXInstallationStateFinished, 1.0);
    EXPECT_EQ(controller->statusTextField()->text(), text("StatusTextFieldAppReady"));
    controller->installationDidFinish(nullptr);
    EXPECT_FALSE(controller->stopButton()->isVisible());
    EXPECT_TRUE(controller->launchButton()->isVisible());
    // A widget without an opacity effect counts as fully opaque, so the wait below holds only once
    // both fades have been applied and have reached 0.
    auto opacity = [](QWidget* widget) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    ASSERT_TRUE(runUntil([&] {
        return opacity(controller->statusTextField()) == 0.0 && opacity(controller->progressBar()) == 0.0;
    }, std::chrono::seconds(30)));
    EXPECT_EQ(controller->exitStatus(), Controller::ExitInstalled);
    std::optional<bool> canClose;
    controller->checkCanCloseWindowWithCallback([&](bool answer) { canClose = answer; });
    // After a success, closing needs no question: the answer comes synchronously and is yes.
    EXPECT_EQ(canClose, true);
}

TEST_F(AFXInstallationWindowControllerTest, LaunchBeforeTheEndDoesNotQuit) {
    // The slow download keeps the run in state 1, before anything exists to launch.
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(4096, std::chrono::milliseconds(50)));
    controller = make();
    ASSERT_TRUE(runUntil([&] { return controller->installationManager()->state() == AFXInstallationStateDownloading; }));
    std::optional<bool> answered;
    // The answer comes on the manager's queue; it is read on this one.
    controller->installationManager()->launchWithCallback(
        [&](bool launched) { KTInteractWithUI([&answered, launched] { answered = launched; }); });
    controller->launch();
    ASSERT_TRUE(runUntil([&] { return answered.has_value(); }));
    afx::test::settle();
    // Launching before the end answers false and must not quit the installer.
    EXPECT_FALSE(*answered);
    EXPECT_EQ(terminations, 0);
}

// Nobody is signed in to Quorix: Launch opens the app's page in the client, and the window
// says that the app starts once the user signs in there, instead of quitting silently.
TEST_F(AFXInstallationWindowControllerTest, LaunchWithoutACustomerOpensTheClientAndSaysWhyTheAppWaits) {
    // The store has no catalogue, so the run fails in state 5. The alert is closed and state 9
    // plus a completion without error are set here to reach the launch button.
    controller = make();
    // This fixture's store has no catalogue: the run ends in state 5, and the end is set here.
    ASSERT_TRUE(runUntil([&] { return controller->errorAlert() != nullptr; }));
    controller->errorAlert()->close();
    controller->installationManager()->setState(AFXInstallationStateFinished);
    controller->installationDidFinish(nullptr);
    ASSERT_TRUE(controller->launchButton()->isVisible());
    controller->launchButton()->click();
    // Without a signed-in customer, launching only changes the status text; the installer does not
    // quit.
    ASSERT_TRUE(runUntil([&] { return controller->statusTextField()->text() == text("LaunchNeedsSignIn"); }))
        << controller->statusTextField()->text().toStdString();
    afx::test::settle();
    EXPECT_EQ(terminations, 0);
    // The sign-in message must stay readable: either no fade effect exists or its opacity is still
    // 1.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(controller->statusTextField()->graphicsEffect());
    EXPECT_TRUE(!effect || effect->opacity() == 1.0);
    EXPECT_EQ(controller->exitStatus(), Controller::ExitInstalled);
}

// A failure told while the error alert waits for its answer is not an answer: nothing is
// retried, and the alert stays with the newer reason.
TEST_F(AFXInstallationWindowControllerTest, ASecondFailureWhileTheErrorAlertIsOpenIsNotTakenAsTryAgain) {
    server->setFault(afx::test::kArchivePath, store::StoreFault::answer(404));
    controller = make();
    QMessageBox* alert = waitForAlert(AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow);
    ASSERT_TRUE(alert);
    // A second failure arrives while the error alert waits for an answer; it must update that
    // alert and must not count as Try Again.
    controller->installationDidFinish(afx_didFailToInstallVendorAppForUnknownReason());
    afx::test::settle();
    // The same alert object is still the visible error alert, and its details now show the newer
    // error's text.
    EXPECT_EQ(visibleAlert(QString::fromUtf8(AFXInstallerAccessibilityIdentifierInstallationErrorAlertWindow)), alert);
    EXPECT_EQ(alert->detailedText(), text("InstallationError-401109"));
    // One archive request means nothing was retried; the state still reports the first download
    // failure.
    EXPECT_EQ(archiveRequests(), 1u) << "the open alert was taken as Try Again";
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateDownloadingFailed);
}

TEST_F(AFXInstallationWindowControllerTest, TheSlideshowAdvancesEveryTenSecondsAndRestsOnTheLastScreen) {
    controller = make();
    const auto& scheduler = controller->selectNextPageScheduler();
    ASSERT_TRUE(scheduler);
    // The first automatic page change is due 10 s after the clock's current reading.
    EXPECT_EQ(scheduler->scheduledFireDate(), clock.now + std::chrono::seconds(10));
    AFXOnboardingContentView* screens[] = {AFXOnboardingContentView::firstScreenContentView(),
                                           AFXOnboardingContentView::secondScreenContentView(),
                                           AFXOnboardingContentView::thirdScreenContentView()};
    // Pages 1 and 2 are reached by advancing the manual clock by 10 s and firing the timer by
    // hand; each change schedules the next one 10 s after the new reading of now.
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(waitForPaginationEnabled());
        clock.now += std::chrono::seconds(10);
        controller->selectNextPageScheduler()->fireTimerForTesting();
        ASSERT_TRUE(runUntil([&] { return controller->paginationView()->currentPageIndex() == page; }));
        EXPECT_EQ(controller->onboardingContentView(), screens[page]);
        ASSERT_TRUE(controller->selectNextPageScheduler());
        EXPECT_EQ(controller->selectNextPageScheduler()->scheduledFireDate(), clock.now + std::chrono::seconds(10));
    }
    ASSERT_TRUE(waitForPaginationEnabled());
    // The old screens have left the window; the current one fills the placeholder.
    EXPECT_EQ(screens[0]->parentWidget(), nullptr);
    EXPECT_EQ(screens[2]->parentWidget(), controller->onboardingViewPlaceholder());
    clock.now += std::chrono::seconds(10);
    // Firing on the last page drops the scheduler instead of wrapping around, and the page stays
    // at index 2.
    controller->selectNextPageScheduler()->fireTimerForTesting();
    ASSERT_TRUE(runUntil([&] { return !controller->selectNextPageScheduler(); }));
    EXPECT_EQ(controller->paginationView()->currentPageIndex(), 2);
    EXPECT_EQ(controller->onboardingContentView(), screens[2]);
}

TEST_F(AFXInstallationWindowControllerTest, ArrowKeysChooseThePageAndStopTheSlideshow) {
    controller = make();
    ASSERT_TRUE(controller->selectNextPageScheduler());
    // Through Qt's input path to whatever has the focus; the window gets what it leaves.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    controller->stopButton()->setFocus();
    auto press = [&](Qt::Key key) { QTest::keyClick(controller->window()->windowHandle(), key); };
    ASSERT_TRUE(waitForPaginationEnabled());
    press(Qt::Key_Left);  // no page before the first
    EXPECT_EQ(controller->paginationView()->currentPageIndex(), 0);
    // A page chosen by the user cancels the automatic schedule, as the check on the scheduler
    // below shows.
    press(Qt::Key_Right);
    EXPECT_EQ(controller->paginationView()->currentPageIndex(), 1);
    EXPECT_EQ(controller->onboardingContentView(), AFXOnboardingContentView::secondScreenContentView());
    EXPECT_FALSE(controller->selectNextPageScheduler());  // the user chose: no more automatic pages
    ASSERT_TRUE(waitForPaginationEnabled());
    press(Qt::Key_A);  // other keys change nothing
    EXPECT_EQ(controller->paginationView()->currentPageIndex(), 1);
    press(Qt::Key_Left);
    EXPECT_EQ(controller->paginationView()->currentPageIndex(), 0);
    EXPECT_EQ(controller->onboardingContentView(), AFXOnboardingContentView::firstScreenContentView());
}

}  // namespace

namespace {

// The English string table has a text for every key the window, its alerts and the
// application menu use, worded for this system's users.
TEST(AFXInstallerStringsTest, EveryKeyOfTheWindowHasAnEnglishTextForLinuxUsers) {
    // The environment variable overrides the build-time source directory; an empty value counts as
    // unset.
    const char* source = std::getenv("QX_TEST_SOURCE_DIR");
    const std::string path = std::string(source && *source ? source : QX_SOURCE_DIR) +
                             "/Installer/App/Resources/en.lproj/Localizable.strings";
    pf::Ref<pf::Error> error;
    const auto table = pf::StringTable::readFile(path, &error);
    // On failure, the message shows the reader's error description, or the path when no error was
    // set.
    ASSERT_TRUE(table) << (error ? error->description() : path);
    for (const char* key :
         {"StatusTextFieldAppDownloading", "StatusTextFieldAppInstalling", "StatusTextFieldAppReady",
          "StatusTextFieldStopping", "LaunchNeedsSignIn", "LaunchFailed", "StopButtonTitle", "LaunchButtonTitle",
          "AboutAppMenuTitle", "HideAppMenuTitle", "QuitAppMenuTitle", "AboutAppDescription",
          "IncompleteInstallAlertTitle", "IncompleteInstallAlertDescription", "IncompleteInstallAlertDefaultButton",
          "IncompleteInstallAlertAlterButton", "FailedInstallAlertTitle", "FailedInstallAlertDefaultDescription",
          "FailedInstallAlertDefaultButton", "FailedInstallAlertAlterButton", "InstallationErrorGeneral",
          // The catalogue's texts that name another system in their keys.
          "This application requires macOS %@ or later to work on your computer. Currently you have macOS %@.",
          "This copy of %@ requires an active Quorix account installed on your Mac."}) {
        const std::string* text = table->find(key);
        ASSERT_TRUE(text) << key;
        EXPECT_FALSE(text->empty()) << key;
        // No English text may contain these three words. The two catalogue keys above contain them
        // in the key itself; only their values are checked.
        for (const char* foreign : {"Mac", "Finder", "Dock"}) {
            EXPECT_EQ(text->find(foreign), std::string::npos) << key << ": " << *text;
        }
    }
    // Checks that the lookup the tests compare against reads this same English table.
    EXPECT_EQ(AFXInstallerLocalizedString("StopButtonTitle"), "Stop");  // the tests read the same table
}

}  // namespace
