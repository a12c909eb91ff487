#include "Installer/AFXInstallationFirstPhase.h"

#include <utility>

#include "Installer/AFXDownloaderWorkflow.h"
#include "Installer/AFXInstallationManager.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// What the silent launch keeps of the client's standard error for the log.
constexpr std::size_t kSilentLaunchOutputLimit = 64 * 1024;

using Fraction = AFXInstallationRecord::Fraction;
using Values = AFXInstallationRecord::Values;

}  // namespace

std::shared_ptr<AFXInstallationFirstPhase> AFXInstallationFirstPhase::make(
    std::shared_ptr<AFXInstallationRecord> record, Finished finished) {
    return std::shared_ptr<AFXInstallationFirstPhase>(
        new AFXInstallationFirstPhase(std::move(record), std::move(finished)));
}

AFXInstallationFirstPhase::AFXInstallationFirstPhase(std::shared_ptr<AFXInstallationRecord> record,
                                                     Finished finished)
    : record_(std::move(record)), finished_(std::move(finished)) {}

AFXInstallationFirstPhase::~AFXInstallationFirstPhase() {
    // The downloader holds its delegate weakly; without this phase it has nobody to tell.
    if (downloader_)
        downloader_->stop();
}

void AFXInstallationFirstPhase::start() {
    downloader_ = AFXDownloaderWorkflow::makeWithDelegate(shared_from_this());
    record_->set(&Values::downloader, downloader_);
    downloader_->start();
}

void AFXInstallationFirstPhase::stop() {
    cancel();
    if (!downloader_)
        return;
    downloader_->stop();
    // Whatever the downloader's queue is doing (unpacking, the silent launch) ends before
    // the stop goes on, so that nothing it writes outlives the stop.
    downloader_->waitUntilIdle();
}

// --- Downloader delegate (the downloader's queue) ----------------------------------------

void AFXInstallationFirstPhase::downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>&) {
    if (isCancelled())
        return;
    record_->setFraction(Fraction::Downloading, 0);
    record_->setState(AFXInstallationStateDownloading);
}

void AFXInstallationFirstPhase::downloaderDidUpdateDownloadingProgress(
    const pf::Ref<AFXDownloaderWorkflow>&, double progress) {
    if (isCancelled())
        return;
    record_->setFraction(Fraction::Downloading, progress);
}

void AFXInstallationFirstPhase::downloaderDidFinishDownloadingToURL(
    const pf::Ref<AFXDownloaderWorkflow>&, const pf::URL&) {
    if (isCancelled())
        return;
    record_->setFraction(Fraction::Downloading, 1.0);
    record_->setState(AFXInstallationStateDownloaded);
}

void AFXInstallationFirstPhase::downloaderDidFinishUnarchivingToURL(
    const pf::Ref<AFXDownloaderWorkflow>&, const pf::URL& applicationURL) {
    if (isCancelled())
        return;
    record_->reportFirstPhaseStep(AFXInstallationFirstPhaseStep::Unpacked, applicationURL);
    AFXRemoveFromQuarantine(applicationURL.path());
    record_->reportFirstPhaseStep(AFXInstallationFirstPhaseStep::QuarantineLifted, applicationURL);
    continueWithClientAtURL(applicationURL);
}

void AFXInstallationFirstPhase::downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>&,
                                                           const pf::Ref<pf::Error>& error) {
    if (isCancelled())
        return;
    record_->setState(AFXInstallationStateDownloadingFailed);
    record_->finishWithError(error);
}

// --- The client's start ------------------------------------------------------------------

void AFXInstallationFirstPhase::continueWithClientAtURL(const pf::URL& url) {
    if (isCancelled())
        return;  // stopped since the step began
    record_->setFraction(Fraction::Preparation, 0.1);
    clientURL_ = url;
    record_->set(&Values::desktopClientURL, std::optional<pf::URL>(url));

    const pf::Ref<pf::Bundle> bundle = pf::Bundle::bundleWithURL(url);
    const std::optional<std::string> executable = bundle ? bundle->executablePath() : std::nullopt;
    if (!executable || !pf::FileManager::fileExists(*executable)) {
        // What this run put into the Applications folder is of no use: take it away again.
        if (downloader_)
            downloader_->removeMovedItems();
        record_->setState(AFXInstallationStateDownloadingFailed);
        record_->finishWithError(afx_makeErrorOfMissingObjectOfKind("Quorix Bundle"));
        return;
    }

    if (isCancelled())
        return;  // stopped before the client was started
    launchSilently(*executable);
    if (isCancelled())
        return;  // stopped while the client was starting
    record_->setFraction(Fraction::Preparation, 0.6);
    if (isCancelled())
        return;
    record_->reportFirstPhaseDidFinish();
    finished_(this);
}

void AFXInstallationFirstPhase::launchSilently(const std::string& executable) {
    // Blocks this queue until the desktop client exits; its exit status is not examined.
    // What it writes to standard error goes to the debug log.
    pf::ProcessLaunch launch;
    launch.executable = executable;
    launch.arguments = {AFXInstallationManager::kSilentLaunchArgument};
    launch.standardInput = pf::ProcessLaunch::Stream::Null;
    launch.standardOutput = pf::ProcessLaunch::Stream::Null;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    launch.outputLimit = kSilentLaunchOutputLimit;
    pf::Ref<pf::Error> error;
    if (const auto output = pf::Process::run(launch, {}, &error)) {
        KT_LOG_DEBUG("Silent launch of %@ ended with status %d: %@", executable,
                     output->termination.status, output->standardError.stringView());
    } else {
        KT_LOG_ERROR("Can't start %@: %@", executable, error);
    }
}
