#include "Installer/AFXInstallationManager.h"

#include <string>
#include <utility>

#include "Installer/AFXDownloaderWorkflow.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(AFXInstallationManager, pf::Object)

namespace {

// What the silent launch keeps of the client's standard error for the log.
constexpr std::size_t kSilentLaunchOutputLimit = 64 * 1024;

}  // namespace

pf::Ref<AFXInstallationManager> AFXInstallationManager::makeWithAppID(std::int64_t appID) {
    return pf::make<AFXInstallationManager>(appID);
}

AFXInstallationManager::AFXInstallationManager(std::int64_t appID)
    : appID_(appID),
      internalQueue_(KTBuildInternalDispatchQueue("installation-manager-internal")),
      variablesQueue_(KTBuildInternalDispatchQueue("installation-manager-variables")) {}

AFXInstallationManager::~AFXInstallationManager() {
    // The downloader holds its delegate weakly; without the manager it has nobody to tell.
    if (downloaderWorflow_) downloaderWorflow_->stop();
}

pf::Ref<AFXInstallationManager> AFXInstallationManager::self() {
    return std::static_pointer_cast<AFXInstallationManager>(shared_from_this());
}

// --- Guarded state ---------------------------------------------------------------------

double AFXInstallationManager::readFraction(const double& fraction) const {
    double value = 0;
    variablesQueue_->sync([&] { value = fraction; });
    return value;
}

void AFXInstallationManager::writeFraction(double& fraction, double value) {
    // On this serial queue the barrier only keeps the writes in order.
    variablesQueue_->barrierAsync([self = self(), &fraction, value] { fraction = value; });
    reportProgress();
}

AFXInstallationState AFXInstallationManager::state() const {
    AFXInstallationState value = AFXInstallationStateIdle;
    variablesQueue_->sync([&] { value = state_; });
    return value;
}

void AFXInstallationManager::setState(AFXInstallationState state) {
    variablesQueue_->barrierAsync([self = self(), state] { self->state_ = state; });
}

double AFXInstallationManager::downloadingProgress() const { return readFraction(downloadingProgress_); }
void AFXInstallationManager::setDownloadingProgress(double fraction) { writeFraction(downloadingProgress_, fraction); }
double AFXInstallationManager::preparationProgress() const { return readFraction(preparationProgress_); }
void AFXInstallationManager::setPreparationProgress(double fraction) { writeFraction(preparationProgress_, fraction); }
double AFXInstallationManager::appInstallationProgress() const { return readFraction(appInstallationProgress_); }
void AFXInstallationManager::setAppInstallationProgress(double fraction) { writeFraction(appInstallationProgress_, fraction); }
double AFXInstallationManager::resourcesPreparationProgress() const { return readFraction(resourcesPreparationProgress_); }
void AFXInstallationManager::setResourcesPreparationProgress(double fraction) {
    writeFraction(resourcesPreparationProgress_, fraction);
}

double AFXInstallationManager::progress() const {
    double value = 0;
    variablesQueue_->sync([&] {
        value = 0.3 * downloadingProgress_;
        value += 0.1 * preparationProgress_;
        value += 0.5 * appInstallationProgress_;
        value += 0.1 * resourcesPreparationProgress_;
    });
    return value;
}

bool AFXInstallationManager::canLaunchApp() const {
    std::lock_guard lock(mutex_);
    return canLaunchApp_;
}

pf::Ref<AFXDownloaderWorkflow> AFXInstallationManager::downloaderWorflow() const {
    std::lock_guard lock(mutex_);
    return downloaderWorflow_;
}

std::optional<pf::URL> AFXInstallationManager::desktopClientURL() const {
    std::lock_guard lock(mutex_);
    return desktopClientURL_;
}

void AFXInstallationManager::setFirstPhaseDidFinishHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    firstPhaseDidFinishHandler_ = std::move(handler);
}

void AFXInstallationManager::setFirstPhaseStepHandler(std::function<void(FirstPhaseStep, const pf::URL&)> handler) {
    std::lock_guard lock(mutex_);
    firstPhaseStepHandler_ = std::move(handler);
}

void AFXInstallationManager::reportFirstPhaseStep(FirstPhaseStep step, const pf::URL& applicationURL) {
    std::function<void(FirstPhaseStep, const pf::URL&)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = firstPhaseStepHandler_;
    }
    if (handler) handler(step, applicationURL);
}

// --- Public operations -----------------------------------------------------------------

void AFXInstallationManager::installWithProgressBlock(ProgressBlock progressBlock, Callback callback) {
    {
        std::lock_guard lock(mutex_);
        progressBlock_ = std::move(progressBlock);
        callback_ = std::move(callback);
    }
    startNewDownloader();
}

void AFXInstallationManager::startNewDownloader() {
    const pf::Ref<AFXDownloaderWorkflow> downloader = AFXDownloaderWorkflow::makeWithDelegate(self());
    pf::Ref<AFXDownloaderWorkflow> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(downloaderWorflow_, downloader);
    }
    if (previous) previous->stop();
    downloader->start();
}

void AFXInstallationManager::retryAfterError() {
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self())] {
        const auto self = weak.lock();
        if (!self) return;
        switch (self->state()) {
            case AFXInstallationStateConnectingServicesFailed:
                if (const auto url = self->desktopClientURL()) {
                    self->continueWithDesktopClientInstanceAtURL(*url, self->generation());
                    return;
                }
                break;
            case AFXInstallationStateDownloadingFailed:
                self->startNewDownloader();
                return;
            default:
                // (State 7 resumes with the stored apps management service once the
                // service phase exists.)
                break;
        }
        self->restart();
    });
}

void AFXInstallationManager::stopInstallationWithCallback(StopCallback callback) {
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self()), callback = std::move(callback)] {
        const auto self = weak.lock();
        if (!self) return;
        pf::Ref<AFXDownloaderWorkflow> downloader;
        {
            std::lock_guard lock(self->mutex_);
            self->progressBlock_ = nullptr;
            self->callback_ = nullptr;
            ++self->generation_;
            downloader = std::exchange(self->downloaderWorflow_, nullptr);
        }
        if (downloader) {
            downloader->stop();
            // Whatever the downloader's queue is doing (unpacking, the silent launch) ends
            // before the reset, so that nothing it writes outlives the stop.
            downloader->waitUntilIdle();
        }
        // Undoing the service side (stopping the vendor app's installation, running the
        // desktop client's uninstaller, deleting an installed vendor app) belongs to the
        // service phase; this phase leaves nothing of that kind behind.
        {
            std::lock_guard lock(self->mutex_);
            self->canLaunchApp_ = false;
        }
        self->setDownloadingProgress(0);
        self->setPreparationProgress(0);
        self->setAppInstallationProgress(0);
        self->setResourcesPreparationProgress(0);
        self->setState(AFXInstallationStateIdle);
        if (callback) callback();
    });
}

void AFXInstallationManager::restart() {
    ProgressBlock progressBlock;
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        progressBlock = progressBlock_;
        callback = callback_;
    }
    stopInstallationWithCallback([weak = pf::WeakRef<AFXInstallationManager>(self()), progressBlock, callback] {
        if (const auto self = weak.lock()) self->installWithProgressBlock(progressBlock, callback);
    });
}

void AFXInstallationManager::launchWithCallback(std::function<void(bool launched)> callback) {
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self()), callback = std::move(callback)] {
        const auto self = weak.lock();
        bool launched = false;
        if (self && self->state() == AFXInstallationStateFinished) {
            const std::optional<pf::URL> url = self->desktopClientURL();
            const pf::Ref<pf::Bundle> bundle = url ? pf::Bundle::bundleWithURL(*url) : nullptr;
            if (const std::optional<std::string> executable = bundle ? bundle->executablePath() : std::nullopt) {
                pf::ProcessLaunch launch;
                launch.executable = *executable;
                pf::Ref<pf::Error> error;
                launched = pf::Process::launchDetached(launch, &error).has_value();
                if (!launched) KT_LOG_ERROR("Can't start %@: %@", *executable, error);
            }
        }
        if (callback) callback(launched);
    });
}

// --- Downloader delegate ---------------------------------------------------------------

bool AFXInstallationManager::isCurrentDownloader(const pf::Ref<AFXDownloaderWorkflow>& downloader) const {
    return generationOfCurrentDownloader(downloader).has_value();
}

std::optional<std::uint64_t> AFXInstallationManager::generationOfCurrentDownloader(
    const pf::Ref<AFXDownloaderWorkflow>& downloader) const {
    std::lock_guard lock(mutex_);
    if (!downloader || downloader != downloaderWorflow_) return std::nullopt;
    return generation_;
}

void AFXInstallationManager::downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>& downloader) {
    if (!isCurrentDownloader(downloader)) return;
    setDownloadingProgress(0);
    setState(AFXInstallationStateDownloading);
}

void AFXInstallationManager::downloaderDidUpdateDownloadingProgress(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                                    double progress) {
    if (!isCurrentDownloader(downloader)) return;
    setDownloadingProgress(progress);
}

void AFXInstallationManager::downloaderDidFinishDownloadingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                                 const pf::URL&) {
    if (!isCurrentDownloader(downloader)) return;
    setDownloadingProgress(1.0);
    setState(AFXInstallationStateDownloaded);
}

void AFXInstallationManager::downloaderDidFinishUnarchivingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                                 const pf::URL& applicationURL) {
    const std::optional<std::uint64_t> generation = generationOfCurrentDownloader(downloader);
    if (!generation) return;
    reportFirstPhaseStep(FirstPhaseStep::Unpacked, applicationURL);
    AFXRemoveFromQuarantine(applicationURL.path());
    reportFirstPhaseStep(FirstPhaseStep::QuarantineLifted, applicationURL);
    continueWithDesktopClientInstanceAtURL(applicationURL, *generation);
}

void AFXInstallationManager::downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                                        const pf::Ref<pf::Error>& error) {
    if (!isCurrentDownloader(downloader)) return;
    setState(AFXInstallationStateDownloadingFailed);
    finishWithError(error);
}

// --- First phase -----------------------------------------------------------------------

std::uint64_t AFXInstallationManager::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void AFXInstallationManager::continueWithDesktopClientInstanceAtURL(const pf::URL& url, std::uint64_t generation) {
    if (generation != this->generation()) return;  // stopped since the step began
    setPreparationProgress(0.1);
    pf::Ref<AFXDownloaderWorkflow> downloader;
    {
        std::lock_guard lock(mutex_);
        desktopClientURL_ = url;
        downloader = downloaderWorflow_;
    }

    const pf::Ref<pf::Bundle> bundle = pf::Bundle::bundleWithURL(url);
    const std::optional<std::string> executable = bundle ? bundle->executablePath() : std::nullopt;
    if (!executable || !pf::FileManager::fileExists(*executable)) {
        // What this run put into the Applications folder is of no use: take it away again.
        if (downloader) downloader->removeMovedItems();
        setState(AFXInstallationStateDownloadingFailed);
        finishWithError(afx_makeErrorOfMissingObjectOfKind("Quorix Bundle"));
        return;
    }

    if (generation != this->generation()) return;  // stopped before the client was started
    launchSilently(*executable);
    if (generation != this->generation()) return;  // stopped while the client was starting
    setPreparationProgress(0.6);
    continueWithServicePhase(generation);
}

void AFXInstallationManager::launchSilently(const std::string& executable) {
    // Blocks this queue until the desktop client exits; its exit status is not examined.
    // What it writes to standard error goes to the debug log.
    pf::ProcessLaunch launch;
    launch.executable = executable;
    launch.arguments = {kSilentLaunchArgument};
    launch.standardInput = pf::ProcessLaunch::Stream::Null;
    launch.standardOutput = pf::ProcessLaunch::Stream::Null;
    launch.standardError = pf::ProcessLaunch::Stream::Pipe;
    launch.outputLimit = kSilentLaunchOutputLimit;
    pf::Ref<pf::Error> error;
    if (const auto output = pf::Process::run(launch, {}, &error)) {
        KT_LOG_DEBUG("Silent launch of %@ ended with status %d: %@", executable, output->termination.status,
                     output->standardError.stringView());
    } else {
        KT_LOG_ERROR("Can't start %@: %@", executable, error);
    }
}

void AFXInstallationManager::continueWithServicePhase(std::uint64_t generation) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        handler = firstPhaseDidFinishHandler_;
    }
    if (handler) handler();
    KT_LOG_INFO("The desktop client is installed and was started silently; the service phase is not part of this build");
}

void AFXInstallationManager::reportProgress() {
    ProgressBlock progressBlock;
    {
        std::lock_guard lock(mutex_);
        progressBlock = progressBlock_;
    }
    if (progressBlock) progressBlock(state(), progress());
}

void AFXInstallationManager::finishWithError(const pf::Ref<pf::Error>& error) {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) callback(error ? error : afx_didFailToInstallVendorAppForUnknownReason());
}

void AFXInstallationManager::finishWithSuccess() {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        callback = callback_;
    }
    if (callback) callback(nullptr);
}
