/*
 * Drives one installation from the terminal. run() creates the manager, starts it with two
 * callbacks that reach the main side through KTInteractWithUI, and spins the main run loop until
 * exitWith sets ended_. Progress reports, the 250 ms refresh timer and the two signal sources all
 * end in showProgress or interrupt, gated by the shared flags stopping_, waitingForAnswer_,
 * installed_ and ended_. A finished installation goes to installationDidEnd, which either offers
 * to launch or asks to retry; readAnswer reads yes/no questions off the main thread and hands the
 * answer back. Every queued block holds a weak_ptr to alive_, which the destructor resets so that
 * blocks still queued skip `this`.
 */
#include "Installer/AFXHeadlessInstaller.h"

#include <signal.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Installer/AFXDownloaderWorkflow.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Foundation/Format.h"
#include "Platform/System/SystemError.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

AFXHeadlessInstaller::AFXHeadlessInstaller(Options options) : options_(std::move(options)) {
    // Without a table, keys show as they are, and failureSentence's `sentence != key` tests then
    // fall through to the general key.
    if (!options_.localizedString) options_.localizedString = [](const std::string& key) { return key; };
    // Signals are taken as events on the main queue (blocked in every thread from here on).
    std::weak_ptr<bool> alive = alive_;
    for (int signo : {SIGINT, SIGTERM}) {
        auto source = pf::DispatchSignalSource::create(signo, pf::DispatchQueue::main());
        source->setEventHandler([this, alive, signo] {
            if (alive.lock()) interrupt(signo);
        });
        source->resume();
        (signo == SIGINT ? interruptSource_ : terminateSource_) = std::move(source);
    }
}

AFXHeadlessInstaller::~AFXHeadlessInstaller() {
    // Reset first, so any handler or callback already queued finds alive_ expired before the
    // sources are cancelled.
    alive_.reset();
    if (refreshTimer_) refreshTimer_->cancel();
    if (interruptSource_) interruptSource_->cancel();
    if (terminateSource_) terminateSource_->cancel();
}

// Example: state 5 gives the installing key, 9 the ready key, and -1 or 10 an empty key, which
// showProgress turns into an empty status.
std::string AFXHeadlessInstaller::statusTextKeyForInstallationState(std::int64_t state) {
    if (state >= 0 && state <= 2) return "StatusTextFieldAppDownloading";
    if (state >= 3 && state <= 8) return "StatusTextFieldAppInstalling";
    if (state == 9) return "StatusTextFieldAppReady";
    return {};
}

std::string AFXHeadlessInstaller::progressBar(double fraction, int width) {
    // NaN must become 0 before the clamp, because every comparison with NaN is false and
    // std::clamp would return it unchanged.
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto cells = static_cast<std::size_t>(std::max(width, 0));
    // Example: fraction 0.36 at width 10 gives floor(3.6) = 3 marks and 7 dashes; the epsilon
    // keeps products just below an integer from losing a cell, and min caps the count at the
    // width.
    const auto filled = std::min(cells, static_cast<std::size_t>(std::floor(fraction * static_cast<double>(cells) + 1e-9)));
    std::string bar;
    bar.reserve(cells + 8);
    bar += '[';
    bar.append(filled, '#');
    bar.append(cells - filled, '-');
    bar += "] ";
    // Floor, not round, so 0.999 prints 99% rather than a premature 100%; the `%3.0f` field
    // right-aligns the number, giving "] 100%" but "]  36%".
    bar += pf::format("%3.0f%%", std::floor(fraction * 100 + 1e-9));
    return bar;
}

namespace {

std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so the three-byte "…"
    // counts as one column.
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
    return width;
}

std::string transferDetails(const AFXHeadlessInstaller::Transfer& transfer, int detail) {
    std::string text = "  " + AFXDownloadMeter::formatBytes(static_cast<double>(transfer.received));
    // An unknown total (0) leaves out the "of" part.
    if (transfer.expected > 0) text += " of " + AFXDownloadMeter::formatBytes(static_cast<double>(transfer.expected));
    if (detail >= 2 && transfer.bytesPerSecond) text += "  " + AFXDownloadMeter::formatBytes(*transfer.bytesPerSecond) + "/s";
    if (detail >= 3 && transfer.secondsLeft) text += "  " + AFXDownloadMeter::formatDuration(*transfer.secondsLeft) + " left";
    return text;
}

}  // namespace

std::string AFXHeadlessInstaller::statusLine(const std::string& status, double fraction,
                                             const std::optional<Transfer>& transfer, int columns) {
    // Padded by columns, not bytes: status texts carry multi-byte characters ("…").
    std::string label = status;
    // Pads the status to at least 24 columns plus one space. Example: "Installing…" is 11 columns,
    // so 24 − 11 + 1 = 14 spaces; a 30-column status gets just one.
    label.append(std::max<std::size_t>(displayWidth(status), 24) - displayWidth(status) + 1, ' ');
    // From the richest line to the barest: (bar width, transfer detail 3..0).
    static constexpr std::pair<int, int> layouts[] = {{30, 3}, {30, 2}, {20, 2}, {20, 1}, {20, 0}, {10, 0}};
    std::string line;
    for (const auto& [barWidth, detail] : layouts) {
        line = label + progressBar(fraction, barWidth);
        if (transfer && detail > 0) line += transferDetails(*transfer, detail);
        // columns ≤ 0 means no limit, which the non-interactive path uses by passing 0; otherwise
        // the first layout strictly narrower than the terminal wins.
        if (columns <= 0 || displayWidth(line) < static_cast<std::size_t>(columns)) return line;
    }
    // Narrower still: the percentage alone after the status.
    line = status + " " + progressBar(fraction, 0).substr(3);
    return line;
}

namespace {

// Whether the error, or one it stems from, is a file that could not grow: a full disk, a
// used-up quota or a file size limit.
bool isOutOfSpace(pf::Ref<pf::Error> error) {
    // Walks the underlying-error chain until it reaches null or a depth of 16, whichever comes
    // first.
    for (int depth = 0; error && depth < 16; ++depth, error = error->underlyingError()) {
        for (const int code : {ENOSPC, EDQUOT, EFBIG})
            if (error->is(pf::kPOSIXErrorDomain, code)) return true;
    }
    return false;
}

}  // namespace

std::string AFXHeadlessInstaller::failureSentence(const pf::Ref<pf::Error>& error,
                                                  const std::function<std::string(const std::string& key)>& localizedString) {
    // The no-space sentence wins only if the table has one; otherwise the error's own description
    // or code decides.
    if (isOutOfSpace(error)) {
        if (std::string sentence = localizedString("InstallationErrorNoSpace"); sentence != "InstallationErrorNoSpace")
            return sentence;
    }
    if (error && error->userInfo().contains(pf::Value(pf::ErrorKey::LocalizedDescription))) {
        return error->localizedDescription();
    }
    if (error) {
        // Example: code -401109 looks up "InstallationError-401109".
        const std::string key = pf::format("InstallationError%lld", static_cast<long long>(error->code()));
        if (std::string sentence = localizedString(key); sentence != key) return sentence;
    }
    // A null error and an unknown code both end here.
    return localizedString("InstallationErrorGeneral");
}

int AFXHeadlessInstaller::run() {
    manager_ = AFXInstallationManager::makeWithAppID(options_.appID);
    std::weak_ptr<bool> alive = alive_;
    // `always` forces the first line out even though no state has changed yet.
    showProgress(AFXInstallationStateIdle, 0, true);
    if (options_.interactive) startRefreshing();
    manager_->installWithProgressBlock(
        [this, alive](AFXInstallationState state, double progress) {
            KTInteractWithUI([this, alive, state, progress] {
                // Reports arriving after a stop began or the run ended are dropped, so they cannot
                // redraw over the stop messages.
                if (alive.lock() && !stopping_ && !ended_) showProgress(state, progress);
            });
        },
        [this, alive](const pf::Ref<pf::Error>& error) {
            KTInteractWithUI([this, alive, error] {
                if (alive.lock() && !stopping_ && !ended_) installationDidEnd(error);
            });
        });
    // Blocks until exitWith sets ended_ and wakes the run loop so it checks the predicate again.
    pf::RunLoop::main().runUntil([this] { return ended_; });
    // Cancelled so the timer cannot fire after run() returns.
    if (refreshTimer_) refreshTimer_->cancel();
    return exitStatus_;
}

void AFXHeadlessInstaller::startRefreshing() {
    // The bytes, speed and time left change between the manager's reports.
    refreshTimer_ = pf::DispatchTimerSource::create(pf::DispatchQueue::main());
    std::weak_ptr<bool> alive = alive_;
    refreshTimer_->setEventHandler([this, alive] {
        // Skipped while a question is pending so the redraw does not overwrite the prompt the user
        // is typing after.
        if (alive.lock() && !stopping_ && !ended_ && !waitingForAnswer_) showProgress(lastState_, lastProgress_);
    });
    // The first tick comes after 250 ms, then one every 250 ms, with 50 ms of allowed leeway.
    refreshTimer_->schedule(pf::dispatchTimeAfter(std::chrono::milliseconds(250)), std::chrono::milliseconds(250),
                            std::chrono::milliseconds(50));
    refreshTimer_->resume();
}

std::optional<AFXHeadlessInstaller::Transfer> AFXHeadlessInstaller::currentTransfer(AFXInstallationState state) {
    // Leaving the downloading state resets the meter, so a later download starts its speed from
    // scratch.
    if (state != AFXInstallationStateDownloading) {
        meter_.reset();
        return std::nullopt;
    }
    const auto downloader = manager_ ? manager_->downloaderWorflow() : nullptr;
    if (!downloader) return std::nullopt;
    Transfer transfer;
    transfer.received = downloader->bytesReceived();
    transfer.expected = downloader->bytesExpected();
    // The sample is taken before the speed and time left are read, so they include this moment.
    meter_.sample(transfer.received);
    transfer.bytesPerSecond = meter_.bytesPerSecond();
    transfer.secondsLeft = meter_.secondsLeft(transfer.expected);
    return transfer;
}

void AFXHeadlessInstaller::showProgress(AFXInstallationState state, double progress, bool always) {
    lastState_ = state;
    lastProgress_ = progress;
    const std::string key = statusTextKeyForInstallationState(state);
    const std::string status = key.empty() ? std::string() : options_.localizedString(key);
    const std::optional<Transfer> transfer = currentTransfer(state);
    if (options_.interactive) {
        const int columns = options_.columns ? options_.columns() : 80;
        const std::string line = statusLine(status, progress, transfer, columns);
        // Unchanged lines are not rewritten on timer ticks unless `always` is set.
        if (line == lastLine_ && !always) return;
        // "\r" returns to column 0 and ESC[K clears the rest of the row, so a shorter line leaves
        // no tail of the previous one.
        std::fprintf(options_.output, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
        lastLine_ = line;
    } else {
        // Prints only when the state differs from the last printed one; progress changes within a
        // state print nothing.
        if (!always && state == lastPrintedState_) return;
        lastPrintedState_ = state;
        std::fprintf(options_.output, "%s\n", statusLine(status, progress, transfer, 0).c_str());
    }
    std::fflush(options_.output);
}

void AFXHeadlessInstaller::finishLine() {
    // Adds a newline only when an in-place line is open, so the messages that follow start on a
    // row of their own.
    if (lineOpen_) std::fputc('\n', options_.output);
    lineOpen_ = false;
    // Cleared so the next redraw prints even if its text is identical.
    lastLine_.clear();
    std::fflush(options_.output);
}

void AFXHeadlessInstaller::installationDidEnd(const pf::Ref<pf::Error>& error) {
    finishLine();
    if (!error) {
        installed_ = true;
        std::fprintf(options_.output, "%s is installed.\n", options_.vendorAppName.c_str());
        offerToLaunch();
        return;
    }
    KT_LOG_ERROR("The installation failed: %@", error);
    // The log gets the full error; the terminal gets only the one-sentence failure text.
    std::fprintf(options_.output, "%s\n", failureSentence(error, options_.localizedString).c_str());
    askToRetry();
}

void AFXHeadlessInstaller::readAnswer(bool yesByDefault, std::function<void(bool answered, bool yes)> answered) {
    waitingForAnswer_ = true;
    std::weak_ptr<bool> alive = alive_;
    FILE* input = options_.input;
    // fgets blocks, so the read runs on a utility queue while the main queue keeps handling
    // signals and timer ticks.
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([this, alive, input, yesByDefault, answered] {
        char answer[64] = {};
        // A null input, end of file or a read error all leave got false.
        const bool got = input && std::fgets(answer, sizeof answer, input) != nullptr;
        const bool empty = got && (answer[0] == '\n' || answer[0] == '\0');
        // Only a first character of y or Y, or an empty line when the default is yes, counts as
        // yes. Example: "no" and "x" are no, and so is end of file, even when the default is yes.
        const bool yes = got && (answer[0] == 'y' || answer[0] == 'Y' || (empty && yesByDefault));
        KTInteractWithUI([this, alive, got, yes, answered] {
            if (!alive.lock() || stopping_ || ended_) return;
            waitingForAnswer_ = false;
            // After end of file the prompt line is still open, so a newline closes it.
            if (!got) std::fputc('\n', options_.output);
            answered(got, yes);
        });
    });
}

void AFXHeadlessInstaller::askToRetry() {
    std::fprintf(options_.output, "Retry? [y/N] ");
    std::fflush(options_.output);
    std::weak_ptr<bool> alive = alive_;
    // The answered flag is ignored: end of file gives yes = false and so stops the run.
    readAnswer(false, [this, alive](bool, bool yes) {
        if (!yes) {
            std::fprintf(options_.output, "Stopping.\n");
            // Set before the stop call so progress and end reports that arrive meanwhile are
            // dropped.
            stopping_ = true;
            manager_->stopInstallationWithCallback([this, alive] {
                KTInteractWithUI([this, alive] {
                    if (!alive.lock()) return;
                    sayWhatWasUndone();
                    exitWith(ExitFailed);
                });
            });
            return;
        }
        // Both resets make the retried run print its first state even if it matches the last one
        // shown.
        lastLine_.clear();
        lastPrintedState_ = -1;
        manager_->retryAfterError();
    });
}

void AFXHeadlessInstaller::offerToLaunch() {
    // --launch skips the question entirely.
    if (options_.launch) return launch();
    if (!options_.canAsk) {
        std::fprintf(options_.output, "Open it from Quorix, or run the installer again with --launch.\n");
        exitWith(ExitInstalled);
        return;
    }
    std::fprintf(options_.output, "Launch %s now? [Y/n] ", options_.vendorAppName.c_str());
    std::fflush(options_.output);
    // An empty line launches; end of file declines and exits as installed.
    readAnswer(true, [this](bool, bool yes) {
        if (yes) return launch();
        exitWith(ExitInstalled);
    });
}

void AFXHeadlessInstaller::launch() {
    std::weak_ptr<bool> alive = alive_;
    manager_->launchWithCallback([this, alive](bool launched) {
        KTInteractWithUI([this, alive, launched] {
            // A signal may already have ended the run while the launch was pending.
            if (!alive.lock() || ended_) return;
            if (!launched) {
                std::fprintf(options_.output, "Quorix could not be opened; open %s from the Quorix desktop client.\n",
                             options_.vendorAppName.c_str());
            } else if (manager_->canLaunchApp()) {
                std::fprintf(options_.output, "Opened %s's page in Quorix; %s starts in a moment.\n",
                             options_.vendorAppName.c_str(), options_.vendorAppName.c_str());
            } else {
                std::fprintf(options_.output, "Opened %s's page in Quorix; sign in there to start it.\n",
                             options_.vendorAppName.c_str());
            }
            exitWith(ExitInstalled);
        });
    });
}

void AFXHeadlessInstaller::sayWhatWasUndone() {
    const AFXInstallationManager::StopSummary summary = manager_->lastStopSummary();
    const char* app = options_.vendorAppName.c_str();
    // Removal of the app is reported in preference to a stopped installation.
    if (summary.removedApp) std::fprintf(options_.output, "Removed %s, which this run had installed.\n", app);
    else if (summary.stoppedAppInstallation) std::fprintf(options_.output, "Stopped the installation of %s.\n", app);
    if (summary.uninstalledDesktopClient) {
        std::fprintf(options_.output, "Uninstalled the Quorix desktop client, which this run had brought.\n");
    } else if (manager_->quorixWasInstalledBefore() && manager_->desktopClientURL()) {
        std::fprintf(options_.output, "The Quorix desktop client stays: it was there before.\n");
    }
    std::fflush(options_.output);
}

void AFXHeadlessInstaller::interrupt(int signal) {
    // Signals after the end are ignored.
    if (ended_) return;
    if (installed_) {
        // What was asked is done; only the launch is left, and that is what the signal declines.
        if (waitingForAnswer_) std::fputc('\n', options_.output);
        std::fprintf(options_.output, "Not launching %s; it stays installed.\n", options_.vendorAppName.c_str());
        KT_LOG_INFO("Interrupted after the installation finished: the app is not launched and stays installed");
        exitWith(ExitInstalled);
        return;
    }
    // A repeated signal during a stop only asks the user to wait.
    if (stopping_) {
        std::fprintf(options_.output, "\nStill stopping; please wait.\n");
        std::fflush(options_.output);
        return;
    }
    // Set before the stop call so later reports, answers and signals are gated.
    stopping_ = true;
    finishLine();
    std::fprintf(options_.output, "%s: stopping the installation…\n",
                 signal == SIGINT ? "Interrupted" : "Terminated");
    std::fflush(options_.output);
    std::weak_ptr<bool> alive = alive_;
    manager_->stopInstallationWithCallback([this, alive] {
        KTInteractWithUI([this, alive] {
            if (!alive.lock()) return;
            std::fprintf(options_.output, "Stopped.\n");
            sayWhatWasUndone();
            exitWith(ExitInterrupted);
        });
    });
}

void AFXHeadlessInstaller::exitWith(int status) {
    // Status and ended_ are set before the wake-up so runUntil sees them when it rechecks.
    exitStatus_ = status;
    ended_ = true;
    std::fflush(options_.output);
    pf::RunLoop::main().wakeUp();
}
