#include "Installer/AFXHeadlessInstaller.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

AFXHeadlessInstaller::AFXHeadlessInstaller(Options options) : options_(std::move(options)) {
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
    alive_.reset();
    if (interruptSource_) interruptSource_->cancel();
    if (terminateSource_) terminateSource_->cancel();
}

std::string AFXHeadlessInstaller::statusTextKeyForInstallationState(std::int64_t state) {
    if (state >= 0 && state <= 2) return "StatusTextFieldAppDownloading";
    if (state >= 3 && state <= 8) return "StatusTextFieldAppInstalling";
    if (state == 9) return "StatusTextFieldAppReady";
    return {};
}

std::string AFXHeadlessInstaller::progressBar(double fraction, int width) {
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const auto cells = static_cast<std::size_t>(std::max(width, 0));
    const auto filled = std::min(cells, static_cast<std::size_t>(std::floor(fraction * static_cast<double>(cells) + 1e-9)));
    std::string bar;
    bar.reserve(cells + 8);
    bar += '[';
    bar.append(filled, '#');
    bar.append(cells - filled, '-');
    bar += "] ";
    bar += pf::format("%3.0f%%", std::floor(fraction * 100 + 1e-9));
    return bar;
}

int AFXHeadlessInstaller::run() {
    manager_ = AFXInstallationManager::makeWithAppID(options_.appID);
    std::weak_ptr<bool> alive = alive_;
    manager_->setFirstPhaseDidFinishHandler([this, alive] {
        KTInteractWithUI([this, alive] {
            if (!alive.lock() || stopping_ || ended_) return;
            showProgress(manager_->state(), manager_->progress(), true);
            finishLine();
            std::fprintf(options_.output,
                         "The desktop client is installed and was started once in silent mode.\n"
                         "This build ends here: installing %s through the desktop client's services comes later.\n",
                         options_.vendorAppName.c_str());
            exitWith(ExitFirstPhaseOnly);
        });
    });
    showProgress(AFXInstallationStateIdle, 0);
    manager_->installWithProgressBlock(
        [this, alive](AFXInstallationState state, double progress) {
            KTInteractWithUI([this, alive, state, progress] {
                if (alive.lock() && !stopping_ && !ended_) showProgress(state, progress);
            });
        },
        [this, alive](const pf::Ref<pf::Error>& error) {
            KTInteractWithUI([this, alive, error] {
                if (alive.lock() && !stopping_ && !ended_) installationDidEnd(error);
            });
        });
    pf::RunLoop::main().runUntil([this] { return ended_; });
    // Whatever still runs (a finished first phase rests in state 3) is let go quietly.
    manager_->setFirstPhaseDidFinishHandler(nullptr);
    return exitStatus_;
}

void AFXHeadlessInstaller::showProgress(AFXInstallationState state, double progress, bool always) {
    const std::string key = statusTextKeyForInstallationState(state);
    const std::string status = key.empty() ? std::string() : options_.localizedString(key);
    const std::string line = pf::format("%-24s %@", status, progressBar(progress));
    if (options_.interactive) {
        if (line == lastLine_) return;
        std::fprintf(options_.output, "\r\033[K%s", line.c_str());
        lineOpen_ = true;
    } else {
        const int tenth = static_cast<int>(std::floor(std::clamp(progress, 0.0, 1.0) * 10 + 1e-9));
        if (!always && status == lastStatus_ && tenth == lastTenth_) return;
        lastTenth_ = tenth;
        std::fprintf(options_.output, "%s\n", line.c_str());
    }
    lastStatus_ = status;
    lastLine_ = line;
    std::fflush(options_.output);
}

void AFXHeadlessInstaller::finishLine() {
    if (lineOpen_) std::fputc('\n', options_.output);
    lineOpen_ = false;
    std::fflush(options_.output);
}

void AFXHeadlessInstaller::installationDidEnd(const pf::Ref<pf::Error>& error) {
    finishLine();
    if (!error) {
        std::fprintf(options_.output, "%s is installed.\n", options_.vendorAppName.c_str());
        exitWith(ExitInstalled);
        return;
    }
    std::fprintf(options_.output, "The installation failed: %s\n", error->localizedDescription().c_str());
    std::fprintf(options_.output, "(%s, code %lld)\n", error->domain().c_str(), static_cast<long long>(error->code()));
    askToRetry();
}

void AFXHeadlessInstaller::askToRetry() {
    std::fprintf(options_.output, "Retry? [y/N] ");
    std::fflush(options_.output);
    // The answer is read off the main thread, so that Ctrl-C still stops the run meanwhile.
    std::weak_ptr<bool> alive = alive_;
    FILE* input = options_.input;
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([this, alive, input] {
        char answer[64] = {};
        const bool got = input && std::fgets(answer, sizeof answer, input) != nullptr;
        const bool yes = got && (answer[0] == 'y' || answer[0] == 'Y');
        KTInteractWithUI([this, alive, got, yes] {
            if (!alive.lock() || stopping_ || ended_) return;
            if (!got) std::fputc('\n', options_.output);
            if (!yes) {
                std::fprintf(options_.output, "Stopping.\n");
                stopping_ = true;
                manager_->stopInstallationWithCallback([this, alive] {
                    KTInteractWithUI([this, alive] {
                        if (alive.lock()) exitWith(ExitFailed);
                    });
                });
                return;
            }
            lastLine_.clear();
            lastStatus_.clear();
            lastTenth_ = -1;
            manager_->retryAfterError();
        });
    });
}

void AFXHeadlessInstaller::interrupt(int signal) {
    if (ended_) return;
    if (stopping_) {
        std::fprintf(options_.output, "\nStill stopping; please wait.\n");
        std::fflush(options_.output);
        return;
    }
    stopping_ = true;
    finishLine();
    std::fprintf(options_.output, "%s: stopping the installation and undoing what it did…\n",
                 signal == SIGINT ? "Interrupted" : "Terminated");
    std::fflush(options_.output);
    std::weak_ptr<bool> alive = alive_;
    manager_->stopInstallationWithCallback([this, alive] {
        KTInteractWithUI([this, alive] {
            if (!alive.lock()) return;
            std::fprintf(options_.output, "Stopped.\n");
            exitWith(ExitInterrupted);
        });
    });
}

void AFXHeadlessInstaller::exitWith(int status) {
    exitStatus_ = status;
    ended_ = true;
    std::fflush(options_.output);
    pf::RunLoop::main().wakeUp();
}
