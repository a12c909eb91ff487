#include "Installer/AFXInstallationManager.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "AppsManagement/AFXAppsManagementClient.h"
#include "AppsManagement/AFXAppsManagementNotifications.h"
#include "Installer/AFXDelayedApplicationLaunch.h"
#include "Installer/AFXDownloaderWorkflow.h"
#include "Platform/Dispatch/DispatchGroup.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Net/URLError.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/Bundle.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/FileReference.h"
#include "Platform/System/Process.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/AppInstallation/AFXInstalledAppDiscovery.h"
#include "SpecificTools/Catalogue/AFXAppInstance.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Customer/AFXStoreURLs.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "SpecificTools/Services/AFXServicesFactory.h"
#include "SystemManagement/AFXSystemManagementClient.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

PF_DEFINE_CLASS(AFXInstallationManager, pf::Object)

namespace {

// Where an instance's bundle is now: its URL is a file reference that followed the bundle
// (or the path where it was put); nullopt when the bundle is gone.
std::optional<std::string> bundlePathOfInstance(const AFXAppInstance& instance) {
    const std::optional<pf::URL> url = pf::FileReference::filePathURL(instance.URL());
    if (!url || url->path().empty()) return std::nullopt;
    return url->path();
}

// What the silent launch keeps of the client's standard error for the log.
constexpr std::size_t kSilentLaunchOutputLimit = 64 * 1024;

}  // namespace

pf::Ref<AFXInstallationManager> AFXInstallationManager::makeWithAppID(std::int64_t appID) {
    return pf::make<AFXInstallationManager>(appID);
}

AFXInstallationManager::AFXInstallationManager(std::int64_t appID)
    : appID_(appID),
      internalQueue_(KTBuildInternalDispatchQueue("installation-manager-internal")),
      variablesQueue_(KTBuildInternalDispatchQueue("installation-manager-variables")),
      quorixWasInstalledBefore_(AFXCheckIfAppWithBundleIDInstalledIgnoringPaths(kDesktopClientBundleIdentifier,
                                                                                AFXDetectIgnoredPathsForDesktopClient())) {}

AFXInstallationManager::~AFXInstallationManager() {
    // The downloader holds its delegate weakly; without the manager it has nobody to tell.
    if (downloaderWorflow_) downloaderWorflow_->stop();
    // No workflow fraction or notification is followed any more.
    workflowFractionObservation_.invalidate();
    workflowNotifications_.invalidate();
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

pf::Ref<AFXServicesFactory> AFXInstallationManager::servicesFactory() const {
    std::lock_guard lock(mutex_);
    return servicesFactory_;
}

pf::Ref<AFXSystemManagementClient> AFXInstallationManager::systemManagamentService() const {
    std::lock_guard lock(mutex_);
    return systemManagamentService_;
}

pf::Ref<AFXAppsManagementClient> AFXInstallationManager::appsManagementService() const {
    std::lock_guard lock(mutex_);
    return appsManagementService_;
}

pf::Ref<AFXCodedApp> AFXInstallationManager::app() const {
    std::lock_guard lock(mutex_);
    return app_;
}

pf::Ref<AFXAppInstance> AFXInstallationManager::appInstance() const {
    std::lock_guard lock(mutex_);
    return appInstance_;
}

pf::Ref<AFXAppWorkflow> AFXInstallationManager::appWorkflow() const {
    pf::Ref<AFXAppWorkflow> workflow;
    variablesQueue_->sync([&] { workflow = appWorkflow_; });
    return workflow;
}

AFXInstallationManager::StopSummary AFXInstallationManager::lastStopSummary() const {
    std::lock_guard lock(mutex_);
    return lastStopSummary_;
}

std::chrono::milliseconds AFXInstallationManager::workflowStallTimeout() const {
    std::lock_guard lock(mutex_);
    return workflowStallTimeout_;
}

void AFXInstallationManager::setWorkflowStallTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    workflowStallTimeout_ = timeout;
}

bool AFXInstallationManager::isCurrentGeneration(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_;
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
            case AFXInstallationStateAppInstallationFailed:
                if (const auto service = self->appsManagementService()) {
                    self->continueWithAppsManagementService(service, self->generation());
                    return;
                }
                break;
            default:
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
        pf::NotificationToken notifications;
        {
            std::lock_guard lock(self->mutex_);
            self->progressBlock_ = nullptr;
            self->callback_ = nullptr;
            ++self->generation_;
            downloader = std::exchange(self->downloaderWorflow_, nullptr);
            notifications = std::move(self->workflowNotifications_);
        }
        notifications.invalidate();
        self->stopFollowingWorkflowFraction();
        self->stopWatchingForStall();
        if (downloader) {
            downloader->stop();
            // Whatever the downloader's queue is doing (unpacking, the silent launch) ends
            // before the reset, so that nothing it writes outlives the stop.
            downloader->waitUntilIdle();
        }
        self->undoServiceWork([weak, callback](StopSummary summary) {
            const auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                self->lastStopSummary_ = summary;
                self->canLaunchApp_ = false;
                self->app_ = nullptr;
                self->appInstance_ = nullptr;
                self->installationIdentifier_.clear();
                self->appInstalledByThisRun_ = false;
                self->servicesFactory_ = nullptr;
                self->systemManagamentService_ = nullptr;
                self->appsManagementService_ = nullptr;
            }
            self->variablesQueue_->barrierAsync([self] { self->appWorkflow_ = nullptr; });
            self->setDownloadingProgress(0);
            self->setPreparationProgress(0);
            self->setAppInstallationProgress(0);
            self->setResourcesPreparationProgress(0);
            self->setState(AFXInstallationStateIdle);
            if (callback) callback();
        });
    });
}

void AFXInstallationManager::undoServiceWork(std::function<void(StopSummary)> done) {
    pf::Ref<AFXAppsManagementClient> apps;
    pf::Ref<AFXSystemManagementClient> system;
    pf::Ref<AFXCodedApp> app;
    pf::Ref<AFXAppInstance> instance;
    std::optional<pf::URL> client;
    std::string installation;
    {
        std::lock_guard lock(mutex_);
        apps = appsManagementService_;
        system = systemManagamentService_;
        app = app_;
        installation = installationIdentifier_;
        // Only an app this run installed is deleted: one found installed stays.
        if (appInstalledByThisRun_) instance = appInstance_;
        client = desktopClientURL_;
    }
    // A client this run put in place goes again. Its services name its uninstaller; before
    // they answered (or when they never did), the client's own program is its uninstaller.
    const pf::Ref<pf::Bundle> clientBundle = client && !system ? pf::Bundle::bundleWithURL(*client) : nullptr;
    const std::optional<std::string> clientProgram = clientBundle ? clientBundle->executablePath() : std::nullopt;
    const bool uninstallClient =
        !quorixWasInstalledBefore_ && (system || (clientProgram && pf::FileManager::fileExists(*clientProgram)));
    auto summary = std::make_shared<StopSummary>();
    summary->stoppedAppInstallation = apps && app && !installation.empty();

    // The vendor app goes first: the client's uninstaller takes its agent down, which would
    // cut short the agent's removal of what the installation put in place.
    const auto removeInstance = [summary, instance] {
        if (!instance) return;
        summary->removedApp = true;
        const std::optional<std::string> path = bundlePathOfInstance(*instance);
        if (!path) return;
        if (pf::FileManager::fileExists(*path)) pf::FileManager::removeItem(*path);  // errors ignored
        // The apps folder goes too when nothing else is in it (rmdir leaves a full one alone).
        ::rmdir(pf::FileManager::deletingLastPathComponent(*path).c_str());
    };
    const auto runUninstaller = [summary](pf::ProcessLaunch launch, std::function<void()> next) {
        // Waited for off the answer's queue: the uninstaller may take its time.
        pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([launch = std::move(launch), summary, next] {
            pf::ProcessLaunch quiet = launch;
            quiet.standardInput = pf::ProcessLaunch::Stream::Null;
            quiet.standardOutput = pf::ProcessLaunch::Stream::Pipe;
            quiet.standardError = pf::ProcessLaunch::Stream::Pipe;
            pf::Ref<pf::Error> error;
            const auto run = pf::Process::run(quiet, {}, &error);
            if (run) {
                summary->uninstalledDesktopClient = run->termination.succeeded();
                const std::string said =
                    std::string(run->standardOutput.stringView()) + std::string(run->standardError.stringView());
                KT_LOG_INFO("The desktop client's uninstaller ended with status %d: %@", run->termination.status, said);
            } else {
                KT_LOG_ERROR("Can't run the desktop client's uninstaller: %@", error);
            }
            next();
        });
    };
    const auto uninstall = [system, uninstallClient, clientProgram, runUninstaller](std::function<void()> next) {
        if (!uninstallClient) return next();
        if (!system) return runUninstaller({*clientProgram, {kDesktopClientUninstallArgument}}, next);
        system->fetchUninstallerExecutableInfoWithType(
            kDesktopClientUninstallerType, [runUninstaller, next](const KTValueOrError<pf::Ref<AFXExecutableInfo>>& info) {
                if (!info.hasValue()) {
                    KT_LOG_ERROR("No uninstaller for the desktop client: %@", info.error());
                    return next();
                }
                runUninstaller({info.value()->path(), info.value()->arguments()}, next);
            });
    };
    const pf::DispatchQueueRef queue = internalQueue_;
    auto finish = [queue, summary, done = std::move(done)] { queue->async([summary, done] { done(*summary); }); };
    auto afterApp = [removeInstance, uninstall, finish] {
        removeInstance();
        uninstall(finish);
    };
    if (!summary->stoppedAppInstallation) return afterApp();
    apps->stopInstallVendorApp(app, installation, [afterApp](const pf::Ref<pf::Error>& error) {
        if (error) KT_LOG_ERROR("Stopping the vendor app's installation failed: %@", error);
        afterApp();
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
    if (state() != AFXInstallationStateFinished) {
        if (callback) callback(false);
        return;
    }
    const pf::Ref<pf::Bundle> program = pf::Bundle::mainBundle();
    const std::optional<std::string> programName = program ? program->stringForInfoDictionaryKey("CFBundleName") : std::nullopt;
    const pf::URL discoveryURL = afx_openAppsDiscoveryURLForCollection(
        std::nullopt, static_cast<std::uint64_t>(appID_), std::string(kDiscoverySenderDomain),
        programName.value_or(kUnknownSender));

    bool opened = false;
    if (const std::optional<pf::URL> client = desktopClientURL()) {
        pf::Ref<pf::Error> error;
        const auto registry = pf::ApplicationRegistry::open(&error);
        if (registry) {
            pf::Workspace workspace(*registry);
            opened = workspace.openURLWithApplication(discoveryURL.absoluteString(), client->path(), &error).has_value();
        }
        if (!opened) KT_LOG_ERROR("Can't open %@ with %@: %@", discoveryURL.absoluteString(), client->path(), error);
    }
    if (!canLaunchApp()) {
        if (callback) callback(opened);
        return;
    }
    findInstalledAppPath([opened, callback = std::move(callback)](const std::optional<std::string>& path) {
        if (path) {
            pf::Ref<pf::Error> error;
            if (!AFXOpenApplicationAfterDelay(*path, kAppLaunchDelay, &error)) KT_LOG_ERROR("Can't open %@: %@", *path, error);
        }
        if (callback) callback(opened);
    });
}

void AFXInstallationManager::findInstalledAppPath(std::function<void(const std::optional<std::string>&)> callback) {
    pf::Ref<AFXAppInstance> instance;
    pf::Ref<AFXAppsManagementClient> service;
    {
        std::lock_guard lock(mutex_);
        instance = appInstance_;
        service = appsManagementService_;
    }
    if (instance) return callback(bundlePathOfInstance(*instance));
    if (!service) return callback(std::nullopt);
    service->fetchAppInstancesWithAppID(appID_, [callback](const KTValueOrError<pf::Set>& instances) {
        if (instances.hasValue()) {
            for (const pf::Value& value : instances.value()) {
                const auto found = std::dynamic_pointer_cast<AFXAppInstance>(value.object());
                if (found && found->kind() == AFXAppInstanceKind::Vendor) {
                    if (const auto path = bundlePathOfInstance(*found)) return callback(path);
                }
            }
        }
        callback(std::nullopt);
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

    const pf::Ref<AFXServicesFactory> factory = AFXServicesFactory::make(
        {AFXRegularManagementClient::serviceClass<AFXSystemManagementClient>(),
         AFXRegularManagementClient::serviceClass<AFXAppsManagementClient>()},
        kServicesTierName, std::weak_ptr<AFXServicesFactoryDelegate>(std::static_pointer_cast<AFXServicesFactoryDelegate>(self())));
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        servicesFactory_ = factory;
    }
    setState(AFXInstallationStateConnectingServices);
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self()), factory, generation] {
        factory->fetchSystemManagementService([weak, generation](const AFXServicesFactory::ServiceResult& result) {
            const auto self = weak.lock();
            if (!self || !self->isCurrentGeneration(generation)) return;
            const auto service = result.hasValue() ? std::dynamic_pointer_cast<AFXSystemManagementClient>(result.value()) : nullptr;
            if (!service) {
                self->failWithState(AFXInstallationStateConnectingServicesFailed,
                                    result.hasValue() ? afx_makeErrorOfMissingObjectOfKind("AFXSystemManagementClient") : result.error(),
                                    generation);
                return;
            }
            {
                std::lock_guard lock(self->mutex_);
                if (generation != self->generation_) return;
                self->systemManagamentService_ = service;
            }
            self->continueWithSystemManagementService(service, generation);
        });
    });
}

void AFXInstallationManager::continueWithSystemManagementService(const pf::Ref<AFXSystemManagementClient>& service,
                                                                 std::uint64_t generation) {
    setPreparationProgress(0.7);
    const pf::WeakRef<AFXInstallationManager> weak(self());
    // Whether a customer is signed in decides whether the app may be launched at the end;
    // a failure here does not stop the installation.
    service->fetchCurrentCustomerUpdated(true, false, nullptr, 1, [weak, generation](const KTValueOrError<pf::Ref<AFXCustomer>>& result) {
        const auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        if (generation == self->generation_) self->canLaunchApp_ = result.hasValue() && result.value();
    });
    service->fetchCurrentEnvironmentUpdated(false, [weak, generation](const KTValueOrError<pf::Ref<AFXEnvironment>>& environment) {
        const auto self = weak.lock();
        if (!self || !self->isCurrentGeneration(generation)) return;
        if (!environment.hasValue()) {
            return self->failWithState(AFXInstallationStateConnectingServicesFailed, environment.error(), generation);
        }
        const pf::Ref<AFXServicesFactory> factory = self->servicesFactory();
        if (!factory) return;
        factory->fetchAppsManagementServiceForEnvironmentID(
            environment.value()->identifier(), [weak, generation](const AFXServicesFactory::ServiceResult& result) {
                const auto self = weak.lock();
                if (!self || !self->isCurrentGeneration(generation)) return;
                const auto apps = result.hasValue() ? std::dynamic_pointer_cast<AFXAppsManagementClient>(result.value()) : nullptr;
                if (!apps) {
                    self->failWithState(AFXInstallationStateConnectingServicesFailed,
                                        result.hasValue() ? afx_makeErrorOfMissingObjectOfKind("AFXAppsManagementClient") : result.error(),
                                        generation);
                    return;
                }
                {
                    std::lock_guard lock(self->mutex_);
                    if (generation != self->generation_) return;
                    self->appsManagementService_ = apps;
                }
                apps->setConnectionLossHandler([weak, generation] {
                    const auto self = weak.lock();
                    if (!self) return;
                    self->internalQueue_->async([weak, generation] {
                        if (const auto self = weak.lock()) self->appsManagementConnectionWasLost(generation);
                    });
                });
                self->continueWithAppsManagementService(apps, generation);
            });
    });
}

void AFXInstallationManager::continueWithAppsManagementService(const pf::Ref<AFXAppsManagementClient>& service,
                                                               std::uint64_t generation) {
    setPreparationProgress(1.0);
    setAppInstallationProgress(0.0);
    const pf::WeakRef<AFXInstallationManager> weak(self());
    service->fetchAppWithID(appID_, [weak, service, generation](const KTValueOrError<pf::Ref<AFXCodedApp>>& app) {
        const auto self = weak.lock();
        if (!self || !self->isCurrentGeneration(generation)) return;
        if (!app.hasValue()) return self->failWithState(AFXInstallationStateConnectingServicesFailed, app.error(), generation);
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->generation_) return;
            self->app_ = app.value();
        }
        service->fetchAppWorkflowForApp(app.value(), [weak, service, app = app.value(), generation](
                                                         const KTValueOrError<pf::Ref<AFXAppWorkflow>>& workflow) {
            const auto self = weak.lock();
            if (!self || !self->isCurrentGeneration(generation)) return;
            if (!workflow.hasValue()) {
                return self->failWithState(AFXInstallationStateConnectingServicesFailed, workflow.error(), generation);
            }
            // Workflows are applied on the internal queue, one after the other, whether they
            // come from this answer or from the notifications.
            self->internalQueue_->async([self, service, app, workflow = workflow.value(), generation] {
                if (!self->isCurrentGeneration(generation)) return;
                self->followWorkflowOfApp(workflow, generation);
                self->applyWorkflow(workflow, generation);
                if (workflow->state() != AFXAppWorkflowState::Installed) self->installApp(service, app, generation);
            });
        });
    });
}

void AFXInstallationManager::installApp(const pf::Ref<AFXAppsManagementClient>& service, const pf::Ref<AFXCodedApp>& app,
                                        std::uint64_t generation) {
    sawWorkflowRunning_ = false;
    const std::string installation = pf::UUID::random().string();
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
        installationIdentifier_ = installation;
    }
    setState(AFXInstallationStateInstallingApp);
    watchForStall(generation);
    const pf::WeakRef<AFXInstallationManager> weak(self());
    service->installVendorApp(app, false, installation, [weak, generation](const KTValueOrError<pf::Ref<AFXAppInstance>>& instance) {
        const auto self = weak.lock();
        if (!self || !self->isCurrentGeneration(generation)) return;
        if (!instance.hasValue()) {
            self->internalQueue_->async([self, error = instance.error(), generation] {
                if (self->isCurrentGeneration(generation) && self->state() == AFXInstallationStateInstallingApp)
                    self->failInstallingApp(error, false, generation);
            });
            return;
        }
        std::lock_guard lock(self->mutex_);
        if (generation == self->generation_) self->appInstance_ = instance.value();
    });
}

void AFXInstallationManager::followWorkflowOfApp(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation) {
    const pf::WeakRef<AFXInstallationManager> weak(self());
    pf::NotificationToken token = AFXObserveAppWorkflowChanges(
        workflow, internalQueue_, [weak, generation](const pf::Ref<AFXAppWorkflow>& changed) {
            const auto self = weak.lock();
            if (self && self->isCurrentGeneration(generation)) self->appWorkflowDidChange(changed, generation);
        });
    pf::NotificationToken previous;
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;  // the token goes with this scope
        previous = std::exchange(workflowNotifications_, std::move(token));
    }
}

void AFXInstallationManager::appWorkflowDidChange(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation) {
    applyWorkflow(workflow, generation);
}

void AFXInstallationManager::applyWorkflow(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation) {
    switch (workflow->state()) {
        case AFXAppWorkflowState::Idle: {
            stopFollowingWorkflowFraction();
            const AFXInstallationState current = state();
            if (current == AFXInstallationStateAppInstallationFailed) {
                setAppInstallationProgress(0.0);
            } else if (current == AFXInstallationStateInstallingApp && sawWorkflowRunning_) {
                // The installation ended without the app: a failed installation, reported
                // in state 7 with the fraction back at 0 and the reason the agent gave.
                failInstallingApp(workflow->error() ? workflow->error() : afx_didFailToInstallVendorAppForUnknownReason(), false,
                                  generation);
            }
            return;
        }
        case AFXAppWorkflowState::Installing: {
            stopFollowingWorkflowFraction();
            sawWorkflowRunning_ = true;
            if (state() == AFXInstallationStateInstallingApp) watchForStall(generation);
            variablesQueue_->barrierAsync([self = self(), workflow] { self->appWorkflow_ = workflow; });
            const pf::WeakRef<AFXInstallationManager> weak(self());
            workflowFractionObservation_ = workflow->addObserver(
                "fractionCompleted", pf::ObservingOptions::New,
                [weak](const pf::Ref<pf::Object>&, const std::string&, const pf::KeyValueChange& change) {
                    if (const auto self = weak.lock()) self->setAppInstallationProgress(change.newValue.doubleValue());
                });
            setAppInstallationProgress(workflow->fractionCompleted());
            return;
        }
        case AFXAppWorkflowState::Installed: {
            stopFollowingWorkflowFraction();
            stopWatchingForStall();
            const AFXInstallationState current = state();
            // Resources are prepared once per run, however often "installed" is told.
            if (current == AFXInstallationStatePreparingResources || current == AFXInstallationStateFinished) return;
            if (current == AFXInstallationStateInstallingApp && sawWorkflowRunning_) {
                std::lock_guard lock(mutex_);
                if (generation == generation_ && !installationIdentifier_.empty()) appInstalledByThisRun_ = true;
            }
            setAppInstallationProgress(1.0);
            prepareResourcesForApp(generation);
            return;
        }
    }
}

void AFXInstallationManager::stopFollowingWorkflowFraction() {
    workflowFractionObservation_.invalidate();
    variablesQueue_->barrierAsync([self = self()] { self->appWorkflow_ = nullptr; });
}

void AFXInstallationManager::watchForStall(std::uint64_t generation) {
    const std::uint64_t watch = ++stallWatch_;
    internalQueue_->asyncAfter(pf::dispatchTimeAfter(workflowStallTimeout()), [weak = pf::WeakRef<AFXInstallationManager>(self()),
                                                                               watch, generation] {
        const auto self = weak.lock();
        if (!self || watch != self->stallWatch_ || !self->isCurrentGeneration(generation)) return;
        if (self->state() != AFXInstallationStateInstallingApp) return;
        KT_LOG_ERROR("The vendor app's installation made no progress for %lld ms",
                     static_cast<long long>(self->workflowStallTimeout().count()));
        // The transfer stood still: the network's time-out, in the catalogue's words.
        self->failInstallingApp(afx_interpretNetworkResponse(nullptr, "v1/vendor-app-archive", pf::urlError(pf::URLErrorCode::TimedOut)),
                                true, generation);
    });
}

void AFXInstallationManager::appsManagementConnectionWasLost(std::uint64_t generation) {
    if (!isCurrentGeneration(generation) || state() != AFXInstallationStateInstallingApp) return;
    KT_LOG_ERROR("The connection to the apps management service was lost while the app was installing");
    failInstallingApp(pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeInterprocessConnectionLost), false, generation);
}

void AFXInstallationManager::failInstallingApp(const pf::Ref<pf::Error>& error, bool stopAgentInstallation,
                                               std::uint64_t generation) {
    if (!isCurrentGeneration(generation)) return;
    stopWatchingForStall();
    stopFollowingWorkflowFraction();
    sawWorkflowRunning_ = false;
    if (stopAgentInstallation) {
        pf::Ref<AFXAppsManagementClient> service;
        pf::Ref<AFXCodedApp> app;
        std::string installation;
        {
            std::lock_guard lock(mutex_);
            service = appsManagementService_;
            app = app_;
            installation = installationIdentifier_;
        }
        if (service && app && !installation.empty()) {
            service->stopInstallVendorApp(app, installation, [](const pf::Ref<pf::Error>& failure) {
                if (failure) KT_LOG_ERROR("Stopping the stalled installation failed: %@", failure);
            });
        }
    }
    setState(AFXInstallationStateAppInstallationFailed);
    setAppInstallationProgress(0.0);
    finishWithError(error);
}

void AFXInstallationManager::prepareResourcesForApp(std::uint64_t generation) {
    setState(AFXInstallationStatePreparingResources);
    internalQueue_->async([weak = pf::WeakRef<AFXInstallationManager>(self()), generation] {
        const auto self = weak.lock();
        if (!self || !self->isCurrentGeneration(generation)) return;
        const pf::Ref<AFXAppsManagementClient> service = self->appsManagementService();
        const pf::Ref<AFXCodedApp> app = self->app();
        if (!service || !app) return;
        service->prepareResourcesForApp(
            app, kResourcesPriority,
            [weak, generation](double fraction) {
                const auto self = weak.lock();
                if (self && self->isCurrentGeneration(generation)) self->setResourcesPreparationProgress(fraction);
            },
            [weak, generation](const KTValueOrError<pf::Set>& resources) {
                const auto self = weak.lock();
                if (!self || !self->isCurrentGeneration(generation)) return;
                // The app is installed whether or not its artwork arrived.
                if (!resources.hasValue()) KT_LOG_ERROR("Preparing the app's resources failed: %@", resources.error());
                KT_LOG_INFO("App %lld is installed", static_cast<long long>(self->appID_));
                self->setState(AFXInstallationStateFinished);
                self->setResourcesPreparationProgress(1.0);
                self->finishWithSuccess();
            });
    });
}

void AFXInstallationManager::failWithState(AFXInstallationState state, const pf::Ref<pf::Error>& error,
                                           std::uint64_t generation) {
    if (!isCurrentGeneration(generation)) return;
    setState(state);
    finishWithError(error);
}

// --- Services factory delegate -----------------------------------------------------------

void AFXInstallationManager::servicesFactoryFetchCurrentEnvironment(AFXServicesFactory& factory,
                                                                    std::function<void(const pf::Ref<AFXEnvironment>&)> callback) {
    factory.fetchCurrentEnvironmentUpdated(false, [callback](const KTValueOrError<pf::Ref<AFXEnvironment>>& result) {
        callback(result.hasValue() ? result.value() : nullptr);
    });
}

void AFXInstallationManager::servicesFactoryFetchCurrentCustomer(AFXServicesFactory& factory,
                                                                 std::function<void(const pf::Ref<AFXCustomer>&)> callback) {
    factory.fetchCurrentCustomerUpdated(false, false, nullptr, 0, [callback](const KTValueOrError<pf::Ref<AFXCustomer>>& result) {
        callback(result.hasValue() ? result.value() : nullptr);
    });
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
