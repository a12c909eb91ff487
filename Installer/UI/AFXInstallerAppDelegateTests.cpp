/*
 * Drives the application delegate through its menu, keys and window with the exit hook replaced by
 * a recorder, so each test reads statuses from exits instead of ending the process. launch() runs
 * the delegate's two set-up calls in order. Passing false fails the version check, so nothing
 * installs and quitting needs no question. Passing true starts a real installation, whose
 * incomplete-installation alert must be answered.
 */
#include "Installer/UI/AFXInstallerAppDelegate.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <vector>

#include "Installer/Tests/InstallerTestSupport.h"
#include "Installer/UI/AFXInstallerAccessibilityIdentifiers.h"
#include "Installer/UI/AFXInstallerLocalizedString.h"
#include "Installer/UI/AFXQtMainQueueBridge.h"
#include "Installer/UI/Tests/AFXQtTestSupport.h"
#include "Platform/Dispatch/DispatchSemaphore.h"

namespace {

using afx::test::clickAlertButton;
using afx::test::runUntil;
using afx::test::visibleAlert;

class AFXInstallerAppDelegateTest : public afx::test::StoreTest {
protected:
    // Stops a running installation and waits up to two minutes before the delegate and its window
    // controller are destroyed, then closes any message boxes still showing so none leaks into the
    // next test.
    void TearDown() override {
        if (delegate && delegate->installationWindowController()) {
            if (const auto manager = delegate->installationWindowController()->installationManager()) {
                pf::DispatchSemaphore stopped;
                manager->stopInstallationWithCallback([stopped] { stopped.signal(); });
                EXPECT_TRUE(stopped.wait(pf::dispatchTimeAfter(std::chrono::seconds(120))));
            }
        }
        delegate.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget)) box->close();
        }
        afx::test::settle();
        afx::test::StoreTest::TearDown();
    }
    void launch(bool installing) {
        AFXInstallerAppDelegate::Options options;
        // Records the status instead of ending the event loop.
        options.exit = [this](int status) { exits.push_back(status); };
        if (!installing) {  // a failed version check: nothing runs
            options.windowController.minimumSystemVersion = "999999";
            options.windowController.currentSystemVersion = [] { return std::string("6.1.0"); };
        }
        delegate = std::make_unique<AFXInstallerAppDelegate>(std::move(options));
        delegate->awakeFromNib();
        delegate->applicationDidFinishLaunching();
    }

    // Lets main-queue work posted by the installer run from Qt's event loop during the tests.
    AFXQtMainQueueBridge bridge;
    std::unique_ptr<AFXInstallerAppDelegate> delegate;
    std::vector<int> exits;
};

TEST_F(AFXInstallerAppDelegateTest, TheMenuIsTitledWithTheProgramNameAndTheWindowShowsAtLaunch) {
    launch(false);
    const struct {
        QAction* item;
        const char* key;
    } items[] = {{delegate->aboutMenuItem(), "AboutAppMenuTitle"},
                 {delegate->hideMenuItem(), "HideAppMenuTitle"},
                 {delegate->quitMenuItem(), "QuitAppMenuTitle"}};
    for (const auto& item : items) {
        ASSERT_TRUE(item.item) << item.key;
        EXPECT_EQ(item.item->text(), AFXInstallerLocalizedFormat(item.key, "install-tidewell-vavorav")) << item.key;
    }
    // Ctrl-Q quits wherever the focus is in the window, its sheets included.
    EXPECT_EQ(delegate->quitMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(delegate->quitMenuItem()->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_TRUE(delegate->installationWindowController()->window()->actions().contains(delegate->quitMenuItem()));
    ASSERT_TRUE(delegate->installationWindowController());
    EXPECT_TRUE(delegate->installationWindowController()->window()->isVisible());
    // setMenuBar on the window's layout reparents the bar to the window.
    EXPECT_EQ(delegate->menuBar()->parentWidget(), delegate->installationWindowController()->window());
    EXPECT_EQ(delegate->terminationReply(), 0);
}

TEST_F(AFXInstallerAppDelegateTest, WithNothingRunningQuitIsGrantedAtOnceAndLaterRequestsWithoutAsking) {
    launch(false);
    delegate->quitMenuItem()->trigger();
    // With nothing running, the controller answers yes at once, so the single exit carries the
    // failed version check's status and the reply is set to 1.
    EXPECT_EQ(exits, std::vector<int>{AFXInstallationWindowController::ExitFailed});
    EXPECT_EQ(delegate->terminationReply(), 1);
    // A later request is granted from the stored reply without asking the controller, so no
    // incomplete-installation alert appears.
    EXPECT_EQ(delegate->applicationShouldTerminate(), 1);
    afx::test::settle();
    EXPECT_FALSE(visibleAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow));
}

TEST_F(AFXInstallerAppDelegateTest, DuringTheInstallationQuitAsksAndQuitsOnlyOnceStopped) {
    // The fault on the archive keeps the download from finishing while all four ways out are
    // tried.
    server->setFault(afx::test::kArchivePath, store::StoreFault::drip(4096, std::chrono::milliseconds(50)));
    launch(true);
    AFXInstallationWindowController* controller = delegate->installationWindowController();
    // Waits until the installation is running, so each quit request has something to ask about.
    ASSERT_TRUE(runUntil([&] { return controller->installationManager()->state() == AFXInstallationStateDownloading; }));

    // Each way out asks: the Quit item, Ctrl-Q, the window's close button, the Stop button.
    for (const char* way : {"quit item", "ctrl-q", "close button", "stop button"}) {
        SCOPED_TRACE(way);
        if (std::string(way) == "quit item") delegate->quitMenuItem()->trigger();
        if (std::string(way) == "ctrl-q") {
            // A key click reaches the shortcut only once the window is active.
            controller->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
            QTest::keyClick(controller->window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        }
        if (std::string(way) == "close button") controller->window()->close();
        if (std::string(way) == "stop button") controller->stopButton()->click();
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(runUntil([&] {
            return (alert = visibleAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow)) != nullptr;
        }));
        // The question alone neither exits, records a reply nor hides the window.
        EXPECT_TRUE(exits.empty());
        EXPECT_EQ(delegate->terminationReply(), 0);
        EXPECT_TRUE(controller->window()->isVisible());
        ASSERT_TRUE(clickAlertButton(alert, AFXAlertFirstButtonReturn));  // keep installing
        afx::test::settle();
    }
    EXPECT_TRUE(exits.empty());

    delegate->quitMenuItem()->trigger();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(runUntil([&] {
        return (alert = visibleAlert(AFXInstallerAccessibilityIdentifierInstallationIncompleteAlertWindow)) != nullptr;
    }));
    // Choosing stop makes the controller stop the installation and then answer yes, which reaches
    // exits through _terminate() and terminate().
    ASSERT_TRUE(clickAlertButton(alert, AFXAlertSecondButtonReturn));  // stop and quit
    ASSERT_TRUE(runUntil([&] { return !exits.empty(); }));
    EXPECT_EQ(controller->installationManager()->state(), AFXInstallationStateIdle);
    // Exactly one exit, carrying the status of a stopped installation.
    EXPECT_EQ(exits, std::vector<int>{AFXInstallationWindowController::ExitStopped});
    EXPECT_EQ(delegate->terminationReply(), 1);
}

}  // namespace
