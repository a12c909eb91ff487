/*
 * Builds the installer's application menu, shows the installation window, and sends every quit
 * request through one arbitration. awakeFromNib must run before applicationDidFinishLaunching for
 * the window to receive the menu bar; without it the window shows with no menu. terminate() asks
 * applicationShouldTerminate(), which defers to the window controller's
 * checkCanCloseWindowWithCallback until a yes sets terminationReply_ to 1. quitting_ then makes
 * options_.exit run once, with the controller's exit status.
 */
#include "Installer/UI/AFXInstallerAppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>

#include "Installer/UI/AFXInstallerLocalizedString.h"

AFXInstallerAppDelegate::AFXInstallerAppDelegate(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Without an exit supplied by the caller, ending the Qt event loop with the status is the
    // default; tests pass their own to record statuses instead.
    if (!options_.exit) options_.exit = [](int status) { QCoreApplication::exit(status); };
    // Closing the window is a quit request, arbitrated like any other; the application
    // does not end by itself when its window hides.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setQuitOnLastWindowClosed(false);
    }
}

// menuBar_ is a QPointer, so if the window already deleted the bar it reads null here and the
// delete does nothing.
AFXInstallerAppDelegate::~AFXInstallerAppDelegate() { delete menuBar_; }

void AFXInstallerAppDelegate::awakeFromNib() {
    menuBar_ = new QMenuBar();
    QMenu* applicationMenu = menuBar_->addMenu(QString::fromUtf8(kProgramName));
    aboutMenuItem_ = applicationMenu->addAction(AFXInstallerLocalizedFormat("AboutAppMenuTitle", kProgramName));
    aboutMenuItem_->setMenuRole(QAction::AboutRole);
    applicationMenu->addSeparator();
    hideMenuItem_ = applicationMenu->addAction(AFXInstallerLocalizedFormat("HideAppMenuTitle", kProgramName));
    hideMenuItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    applicationMenu->addSeparator();
    quitMenuItem_ = applicationMenu->addAction(AFXInstallerLocalizedFormat("QuitAppMenuTitle", kProgramName));
    quitMenuItem_->setMenuRole(QAction::QuitRole);
    quitMenuItem_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // not the theme's Quit key, which some themes lack
    quitMenuItem_->setShortcutContext(Qt::ApplicationShortcut);

    connect(aboutMenuItem_, &QAction::triggered, this, &AFXInstallerAppDelegate::showAbout);
    connect(hideMenuItem_, &QAction::triggered, this, [this] {
        if (installationWindowController_) installationWindowController_->window()->showMinimized();
    });
    connect(quitMenuItem_, &QAction::triggered, this, &AFXInstallerAppDelegate::terminate);
}

void AFXInstallerAppDelegate::applicationDidFinishLaunching() {
    AFXInstallationWindowController::Options controllerOptions = options_.windowController;
    // Routing the controller's own quit requests, such as the close button and Stop, to
    // terminate() keeps them under the same arbitration.
    if (!controllerOptions.terminate) controllerOptions.terminate = [this] { terminate(); };
    installationWindowController_ = AFXInstallationWindowController::makeWindowController(std::move(controllerOptions));
    QWidget* window = installationWindowController_->window();
    // Skipped when awakeFromNib never ran.
    if (menuBar_) {
        window->layout()->setMenuBar(menuBar_);
        // Ctrl-Q and Ctrl-H work wherever the focus is, the alerts included.
        window->addActions({aboutMenuItem_, hideMenuItem_, quitMenuItem_});
    }
    installationWindowController_->showWindow();
    window->raise();
    window->activateWindow();
}

int AFXInstallerAppDelegate::applicationShouldTerminate() {
    if (terminationReply_ == 0 && installationWindowController_) {
        // If the callback answers yes before returning, _terminate() quits from inside this call;
        // otherwise the reply stays 0 and the answer arrives later.
        installationWindowController_->checkCanCloseWindowWithCallback([this](bool canClose) {
            if (canClose) _terminate();
        });
    } else if (terminationReply_ == 0) {
        terminationReply_ = 1;  // no window yet: nothing to ask about
    }
    return terminationReply_;
}

void AFXInstallerAppDelegate::terminate() {
    if (quitting_) return;
    // quitting_ is checked again because a synchronous yes from the controller runs the nested
    // terminate() inside this call, which has already exited; the outer call must not exit a
    // second time.
    if (applicationShouldTerminate() != 1 || quitting_) return;
    quitting_ = true;
    // Without a window controller the status is 0.
    const int status = installationWindowController_ ? installationWindowController_->exitStatus() : 0;
    options_.exit(status);
}

void AFXInstallerAppDelegate::_terminate() {
    terminationReply_ = 1;
    terminate();
}

void AFXInstallerAppDelegate::showAbout() {
    QWidget* parent = installationWindowController_ ? installationWindowController_->window() : nullptr;
    QMessageBox::about(parent, aboutMenuItem_->text(),
                       AFXInstallerLocalizedFormat("AboutAppDescription", kProgramName));
}
