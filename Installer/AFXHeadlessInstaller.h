#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Installer/AFXDownloadMeter.h"
#include "Installer/AFXInstallationManager.h"
#include "Platform/Dispatch/DispatchSignalSource.h"
#include "Platform/Dispatch/DispatchTimerSource.h"

// The installer's terminal front end: drives an AFXInstallationManager through its whole
// road, shows the status text of its state and a progress bar, says in one plain sentence
// why a run failed, asks whether to retry, and stops the run on Ctrl-C or SIGTERM, undoing
// this run's work and saying what it undid. Once the installation is complete, Ctrl-C or
// SIGTERM only declines the launch: the app stays and the status is ExitInstalled. Once
// the app is installed it launches it (the
// discovery page in the desktop client, and the app itself when a customer is signed in):
// at once with `launch`, after asking when the terminal can answer, else not. Its exit
// status is one of ExitStatus.
//
// On a terminal the status line is redrawn in place a few times a second; while the
// client is downloading it also shows the bytes received of the total, the speed and the
// time left, and it drops details (then shortens the bar) to fit a narrow terminal.
// Otherwise (a pipe, a file) a line is written each time the state changes, so logs
// stay readable.
//
// Thread rule: main thread only. Manager reports are moved to the main queue, which the
// caller's pf::RunLoop drains; run() returns when the installation has ended.
class AFXHeadlessInstaller {
public:
    enum ExitStatus : int {
        ExitInstalled = 0,         // the vendor app is installed and ready
        ExitFailed = 1,            // the installation failed and was not retried
        ExitUsage = 2,             // bad arguments
        ExitInterrupted = 130,     // stopped by a signal, this run's work undone
    };

    struct Options {
        std::int64_t appID = 217;
        std::string vendorAppName = "Tidewell Vavorav";
        FILE* output = stdout;
        FILE* input = stdin;
        bool interactive = false;  // a terminal: redraw in place
        bool canAsk = false;       // the input is a terminal too: questions can be answered
        bool launch = false;       // launch the app once installed, without asking
        // The terminal's width in columns (asked again at every redraw).
        std::function<int()> columns;
        // The text of a key of the main bundle's "Localizable" table; the key itself when
        // the table has none.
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

    // What the download adds to the status line.
    struct Transfer {
        std::int64_t received = 0;
        std::int64_t expected = 0;                // 0 while unknown
        std::optional<double> bytesPerSecond;
        std::optional<double> secondsLeft;
    };
    // The status line, at most `columns` wide: the status, the bar and, when known, the
    // bytes, the speed and the time left. Details go first, then the bar shrinks.
    static std::string statusLine(const std::string& status, double fraction, const std::optional<Transfer>& transfer,
                                  int columns);
    // The one sentence that says why a run failed: the error's own description, else the
    // string table's sentence for its code ("InstallationError<code>"), else the general one.
    static std::string failureSentence(const pf::Ref<pf::Error>& error,
                                       const std::function<std::string(const std::string& key)>& localizedString);

private:
    // Draws the status line; without a terminal only when the status or the tenth of the
    // progress changed, unless `always`.
    void showProgress(AFXInstallationState state, double progress, bool always = false);
    // The download's figures while the client is downloading.
    std::optional<Transfer> currentTransfer(AFXInstallationState state);
    void startRefreshing();
    void finishLine();
    void installationDidEnd(const pf::Ref<pf::Error>& error);
    void askToRetry();
    // Installed: launch, ask whether to, or say how to.
    void offerToLaunch();
    void launch();
    // Reads one answer off the main thread (Ctrl-C still stops the run meanwhile) and hands
    // whether it was yes (`yesByDefault` for an empty line) to `answered` on the main queue.
    void readAnswer(bool yesByDefault, std::function<void(bool answered, bool yes)> answered);
    // What the last stop undid, a line each.
    void sayWhatWasUndone();
    void interrupt(int signal);
    void exitWith(int status);

    Options options_;
    pf::Ref<AFXInstallationManager> manager_;
    std::shared_ptr<pf::DispatchSignalSource> interruptSource_;
    std::shared_ptr<pf::DispatchSignalSource> terminateSource_;
    std::shared_ptr<pf::DispatchTimerSource> refreshTimer_;
    AFXDownloadMeter meter_;
    AFXInstallationState lastState_ = AFXInstallationStateIdle;
    double lastProgress_ = 0;
    std::string lastLine_;
    std::int64_t lastPrintedState_ = -1;
    bool lineOpen_ = false;
    bool stopping_ = false;
    bool waitingForAnswer_ = false;
    bool ended_ = false;
    bool installed_ = false;  // the installation is complete: a signal no longer undoes it
    int exitStatus_ = ExitFailed;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
