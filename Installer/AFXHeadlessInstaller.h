#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "Installer/AFXInstallationManager.h"
#include "Platform/Dispatch/DispatchSignalSource.h"

// The installer's terminal front end: drives an AFXInstallationManager, shows the status
// text of its state and a progress bar, asks whether to retry after a failure, and stops
// (undoing what the run did) on Ctrl-C or SIGTERM. Its exit status is one of ExitStatus.
//
// On a terminal the status line is redrawn in place; otherwise a line is written whenever
// the status text changes or the progress passes another tenth, so logs stay readable.
//
// Thread rule: main thread only. Manager reports are moved to the main queue, which the
// caller's pf::RunLoop drains; run() returns when the installation has ended.
class AFXHeadlessInstaller {
public:
    enum ExitStatus : int {
        ExitInstalled = 0,         // the vendor app is installed and ready
        ExitFailed = 1,            // the installation failed and was not retried
        ExitUsage = 2,             // bad arguments
        ExitFirstPhaseOnly = 3,    // the desktop client is installed and was started silently;
                                   // the service phase is not part of this build
        ExitInterrupted = 130,     // stopped by a signal; the run's work was undone
    };

    struct Options {
        std::int64_t appID = 217;
        std::string vendorAppName = "Tidewell Vavorav";
        FILE* output = stdout;
        FILE* input = stdin;
        bool interactive = false;  // a terminal: redraw in place
        // The text of a status key (the main bundle's "Localizable" table).
        std::function<std::string(const std::string& key)> localizedString;
    };

    explicit AFXHeadlessInstaller(Options options);
    ~AFXHeadlessInstaller();
    AFXHeadlessInstaller(const AFXHeadlessInstaller&) = delete;
    AFXHeadlessInstaller& operator=(const AFXHeadlessInstaller&) = delete;

    // Runs the installation on the main run loop until it ends; returns the exit status.
    int run();

    // The status text key of a manager state ("" for states outside 0–9).
    static std::string statusTextKeyForInstallationState(std::int64_t state);
    // "[#####-----]  50%" for a fraction, `width` marks wide.
    static std::string progressBar(double fraction, int width = 30);

private:
    // Draws the status line; without a terminal only when the status or the tenth of the
    // progress changed, unless `always`.
    void showProgress(AFXInstallationState state, double progress, bool always = false);
    void finishLine();
    void installationDidEnd(const pf::Ref<pf::Error>& error);
    void askToRetry();
    void interrupt(int signal);
    void exitWith(int status);

    Options options_;
    pf::Ref<AFXInstallationManager> manager_;
    std::shared_ptr<pf::DispatchSignalSource> interruptSource_;
    std::shared_ptr<pf::DispatchSignalSource> terminateSource_;
    std::string lastLine_;
    std::string lastStatus_;
    int lastTenth_ = -1;
    bool lineOpen_ = false;
    bool stopping_ = false;
    bool ended_ = false;
    int exitStatus_ = ExitFailed;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
