#pragma once

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "Installer/UI/AFXInstallationWindowController.h"

class QAction;

// The installer application's delegate: titles the application menu (About, Hide, Quit),
// creates and shows the installation window once launching has finished, and arbitrates
// quitting. Every way out (the Quit item or Ctrl-Q, the window's close button, the Stop
// button, SIGTERM, the end of a launch, a fatal alert) calls terminate(), which quits only
// when applicationShouldTerminate() grants it:
//
//   terminationReply 0 --checkCanCloseWindow answers yes--> _terminate(): reply 1, terminate()
//   terminationReply 1: every request is granted (the nested terminate() of _terminate()
//                       quits; so does any later one)
//
// While an installation runs the window controller asks first (its incomplete-installation
// sheet) and the request is refused for now; if the user chooses to stop, the controller
// stops the installation and then answers yes, which quits through the same path.
//
// Thread rule: main thread only.
class AFXInstallerAppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kProgramName = "install-tidewell-vavorav";

    struct Options {
        AFXInstallationWindowController::Options windowController;
        // Ends the application's event loop with an exit status (QCoreApplication::exit).
        std::function<void(int status)> exit;
    };

    explicit AFXInstallerAppDelegate(Options options, QObject* parent = nullptr);
    ~AFXInstallerAppDelegate() override;

    // Builds and titles the application menu ("AboutAppMenuTitle", "HideAppMenuTitle",
    // "QuitAppMenuTitle", each formatted with the program name).
    void awakeFromNib();
    // Creates the window controller, shows its window and brings it to the front.
    void applicationDidFinishLaunching();
    // Asks the window controller unless quitting was granted already; the reply (0 cancel,
    // 1 terminate now).
    int applicationShouldTerminate();
    // The application's terminate: quits with the window controller's exit status when
    // the arbitration grants it.
    void terminate();

    int terminationReply() const { return terminationReply_; }
    AFXInstallationWindowController* installationWindowController() const { return installationWindowController_.get(); }
    QMenuBar* menuBar() const { return menuBar_; }
    QAction* aboutMenuItem() const { return aboutMenuItem_; }
    QAction* hideMenuItem() const { return hideMenuItem_; }
    QAction* quitMenuItem() const { return quitMenuItem_; }

private:
    void _terminate();
    void showAbout();

    Options options_;
    std::unique_ptr<AFXInstallationWindowController> installationWindowController_;
    QPointer<QMenuBar> menuBar_;
    QAction* aboutMenuItem_ = nullptr;
    QAction* hideMenuItem_ = nullptr;
    QAction* quitMenuItem_ = nullptr;
    int terminationReply_ = 0;
    bool quitting_ = false;
};
