#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "Installer/AFXDownloaderDelegate.h"
#include "Installer/AFXInstallationState.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/ObservationToken.h"
#include "Platform/Foundation/URL.h"
#include "Platform/IPC/NotificationToken.h"
#include "SpecificTools/Services/AFXServicesFactoryDelegate.h"

class AFXAppInstance;
class AFXAppWorkflow;
class AFXAppsManagementClient;
class AFXCodedApp;
class AFXDownloaderWorkflow;
class AFXServicesFactory;
class AFXSystemManagementClient;

// Drives the installation of one vendor app, identified by its app ID: downloads and
// unpacks a fresh desktop client ("Quorix.app", replacing any copy already there), lifts
// its quarantine, starts it once in silent mode, and then, in the service phase, connects
// to the client's management services, has them install the vendor app (following its
// workflow through distributed notifications) and prepare its resources. It publishes a
// state and a combined progress fraction through the progress block, ends with the
// callback (an error or none), can retry from the step that failed, can stop and undo what
// it did, and once finished opens the app's discovery page and the app itself.
//
//   progress = 0.3 × downloading + 0.1 × preparation + 0.5 × app installation
//              + 0.1 × resources preparation
//
//   0 → 1 → 3 → 4 → 6 → 8 → 9        (4 → 8 → 9 when the app is installed already)
//   failures: 1 → 2, 3 → 2, 4 → 5, 6 → 7; retry resumes at the failed step
//
// An installation whose workflow stops running while the manager waits for it (the vendor
// archive failed its signature check, say) is a failed installation: state 7, like a
// refused install request, so that it can be retried; the error the workflow carries says
// why. So is an installation whose agent went away (the connection to the apps management
// service was lost: the agent died or was killed) and one whose workflow stopped moving for
// longer than workflowStallTimeout() (the agent is asked to stop it first). A retry then
// asks the service again, which starts a fresh agent on demand.
//
// Thread rule: thread-safe. The serial queue "com.brevik.installation-manager-variables.
// internal-queue" owns the state, the four phase fractions and the workflow: reads wait for
// it, writes are queued on it in order (a report right after a write sees the written
// value). The serial queue "com.brevik.installation-manager-internal.internal-queue" runs
// retry, stop, the start of the service chain and of resource preparation, and every
// workflow change (it owns the binding to the workflow's fraction). Download, unpacking and
// the silent launch run on the downloader's private queue, the rest of the service chain on
// the service clients' callback queues. The remaining members (callbacks, downloader, the
// client's URL, the services and the records they answered) are guarded by a lock; work of
// a run that a stop ended (an older generation) is dropped. The progress block and the
// callback are called on whichever of these queues the manager is on; clients move to their
// own thread.
class AFXInstallationManager : public pf::Object, public AFXDownloaderDelegate, public AFXServicesFactoryDelegate {
    PF_DECLARE_CLASS(AFXInstallationManager)

public:
    using ProgressBlock = std::function<void(AFXInstallationState state, double progress)>;
    using Callback = std::function<void(const pf::Ref<pf::Error>& error)>;
    using StopCallback = std::function<void()>;

    static constexpr const char* kDesktopClientBundleIdentifier = "com.quorix.DesktopClient";
    static constexpr const char* kSilentLaunchArgument = "-silentLaunch";
    static constexpr const char* kServicesTierName = "QuorixInstaller";
    static constexpr const char* kDiscoverySenderDomain = "Installer";
    static constexpr const char* kUnknownSender = "unknown";
    // How long the app waits after the discovery page was asked for.
    static constexpr std::chrono::seconds kAppLaunchDelay{2};
    static constexpr std::uint64_t kResourcesPriority = 2;
    static constexpr std::int64_t kDesktopClientUninstallerType = 1;
    // What the desktop client's program uninstalls the client with.
    static constexpr const char* kDesktopClientUninstallArgument = "--uninstall";
    // How long the vendor app's workflow may stand still while it installs: longer than the
    // agent's transfer time-out (60 s), so that one silent resumption of a stalled transfer fits.
    static constexpr std::chrono::seconds kWorkflowStallTimeout{90};

    // What the last stop undid.
    struct StopSummary {
        bool stoppedAppInstallation = false;  // the vendor app's installation was stopped (and what it put in place removed)
        bool removedApp = false;              // the vendor app this run installed was deleted
        bool uninstalledDesktopClient = false;  // the desktop client this run brought was uninstalled
    };

    // The manager of one vendor app's installation (initWithAppID:). State 0, fractions 0.
    static pf::Ref<AFXInstallationManager> makeWithAppID(std::int64_t appID);
    ~AFXInstallationManager() override;

    std::int64_t appID() const { return appID_; }
    // Whether the desktop client was on the machine before this run (installed-app
    // discovery at creation, trash, backups, caches and mounted volumes ignored). Decides
    // only whether a stop uninstalls the client again.
    bool quorixWasInstalledBefore() const { return quorixWasInstalledBefore_; }
    // Whether a customer is signed in to the desktop client (asked when the services connect).
    bool canLaunchApp() const;

    // Stores both callbacks and starts a new download. Returns at once.
    void installWithProgressBlock(ProgressBlock progressBlock, Callback callback);
    // Continues after a failure from the step that failed; from any other state it restarts.
    void retryAfterError();
    // Stops, undoes this run's work and returns to state 0; nothing more is reported to
    // the callbacks given to install. Undoing: the vendor app's installation that this run
    // asked for is stopped (the agent then removes what that installation put in place) and
    // an app this run installed is deleted; an app that was installed before the run is never
    // touched. Then, when this run brought the desktop client, its uninstaller runs: the one
    // its services name, or, when they never answered, the client's own program with
    // "--uninstall". `callback` is called on the internal queue when done.
    void stopInstallationWithCallback(StopCallback callback);
    // What the last completed stop undid.
    StopSummary lastStopSummary() const;
    std::chrono::milliseconds workflowStallTimeout() const;
    // Takes effect at the next change of the workflow (tests make it short).
    void setWorkflowStallTimeout(std::chrono::milliseconds timeout);
    // Stops, then installs again with the same callbacks.
    void restart();
    // Once the installation has finished (state 9): opens the app's discovery page in the
    // desktop client and, when a customer is signed in, the app itself kAppLaunchDelay
    // later, from a detached process. The callback gets whether the discovery page was
    // opened: false before state 9, without touching anything. Runs on the caller's thread,
    // except that finding the app may ask the apps management service; the callback then
    // runs on its answer's queue.
    void launchWithCallback(std::function<void(bool launched)> callback);

    AFXInstallationState state() const;
    void setState(AFXInstallationState state);
    double downloadingProgress() const;
    void setDownloadingProgress(double fraction);
    double preparationProgress() const;
    void setPreparationProgress(double fraction);
    double appInstallationProgress() const;
    void setAppInstallationProgress(double fraction);
    double resourcesPreparationProgress() const;
    void setResourcesPreparationProgress(double fraction);
    // The combined fraction.
    double progress() const;

    pf::Ref<AFXDownloaderWorkflow> downloaderWorflow() const;
    std::optional<pf::URL> desktopClientURL() const;
    pf::Ref<AFXServicesFactory> servicesFactory() const;
    pf::Ref<AFXSystemManagementClient> systemManagamentService() const;
    pf::Ref<AFXAppsManagementClient> appsManagementService() const;
    pf::Ref<AFXCodedApp> app() const;
    pf::Ref<AFXAppInstance> appInstance() const;
    // The vendor app's workflow while it runs; null otherwise.
    pf::Ref<AFXAppWorkflow> appWorkflow() const;
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    const pf::DispatchQueueRef& variablesQueue() const { return variablesQueue_; }

    // Called on the queue that ran the silent launch once the first phase is over, right
    // before the manager goes on with the service phase (the state is still 3). For front
    // ends and tests that follow the installation step by step; no part of the
    // installation depends on it.
    void setFirstPhaseDidFinishHandler(std::function<void()> handler);
    // Steps of the first phase between the unpacking and the silent launch.
    enum class FirstPhaseStep {
        Unpacked,          // the client is in place; its quarantine is still on it
        QuarantineLifted,  // right before the run decides whether to start the client
    };
    // Called on the downloader's queue at each of those steps. For front ends and tests
    // that follow the installation step by step (a stop may land in that gap).
    void setFirstPhaseStepHandler(std::function<void(FirstPhaseStep step, const pf::URL& applicationURL)> handler);

    // AFXDownloaderDelegate
    void downloaderDidStarted(const pf::Ref<AFXDownloaderWorkflow>& downloader) override;
    void downloaderDidUpdateDownloadingProgress(const pf::Ref<AFXDownloaderWorkflow>& downloader, double progress) override;
    void downloaderDidFinishDownloadingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader, const pf::URL& location) override;
    void downloaderDidFinishUnarchivingToURL(const pf::Ref<AFXDownloaderWorkflow>& downloader,
                                             const pf::URL& applicationURL) override;
    void downloaderDidFailWithError(const pf::Ref<AFXDownloaderWorkflow>& downloader, const pf::Ref<pf::Error>& error) override;

    // AFXServicesFactoryDelegate: both asked of the factory's system-management shortcuts,
    // not updated; a failure answers none.
    void servicesFactoryFetchCurrentEnvironment(AFXServicesFactory& factory,
                                                std::function<void(const pf::Ref<AFXEnvironment>&)> callback) override;
    void servicesFactoryFetchCurrentCustomer(AFXServicesFactory& factory,
                                             std::function<void(const pf::Ref<AFXCustomer>&)> callback) override;

private:
    explicit AFXInstallationManager(std::int64_t appID);

    pf::Ref<AFXInstallationManager> self();
    // Makes, stores and starts a new downloader with the manager as its delegate.
    void startNewDownloader();
    // Whether a delegate call comes from the downloader of the current attempt; calls from
    // a stopped or replaced downloader are dropped.
    bool isCurrentDownloader(const pf::Ref<AFXDownloaderWorkflow>& downloader) const;
    // The run's generation when the call comes from the current downloader, taken under
    // the same lock as that check, so that a stop in between can't go unnoticed.
    std::optional<std::uint64_t> generationOfCurrentDownloader(const pf::Ref<AFXDownloaderWorkflow>& downloader) const;

    // The first phase's last steps for the run of `generation`: open the unpacked client as
    // a bundle and start it with "-silentLaunch", then continueWithServicePhase(). A stop
    // (a newer generation) ends it quietly before the launch and before the service phase.
    void continueWithDesktopClientInstanceAtURL(const pf::URL& url, std::uint64_t generation);
    // Starts the client with "-silentLaunch" and waits until it exits; a process it leaves
    // behind (its agent) may keep running with the client's output streams.
    void launchSilently(const std::string& executable);
    // The service phase of the run of `generation`: makes the services factory (state 4)
    // and, on the internal queue, asks it for the system management service.
    void continueWithServicePhase(std::uint64_t generation);
    void reportFirstPhaseStep(FirstPhaseStep step, const pf::URL& applicationURL);
    // The customer (may the app be launched?) and the environment, whose apps management
    // service comes next.
    void continueWithSystemManagementService(const pf::Ref<AFXSystemManagementClient>& service, std::uint64_t generation);
    // The app, its workflow, and the install request unless the app is installed already.
    void continueWithAppsManagementService(const pf::Ref<AFXAppsManagementClient>& service, std::uint64_t generation);
    void installApp(const pf::Ref<AFXAppsManagementClient>& service, const pf::Ref<AFXCodedApp>& app,
                    std::uint64_t generation);
    // Internal queue: follows the workflow's notifications from now on.
    void followWorkflowOfApp(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation);
    // Internal queue: a workflow of the app that the notifications carried.
    void appWorkflowDidChange(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation);
    // Internal queue: the workflow rules (not running, running with its fraction bound,
    // installed → resources).
    void applyWorkflow(const pf::Ref<AFXAppWorkflow>& workflow, std::uint64_t generation);
    void stopFollowingWorkflowFraction();
    // Internal queue: (re)starts the watch over the installing workflow; a workflow that does
    // not change before it ends fails the installation.
    void watchForStall(std::uint64_t generation);
    void stopWatchingForStall() { ++stallWatch_; }
    // Internal queue: the connection to the apps management service was lost.
    void appsManagementConnectionWasLost(std::uint64_t generation);
    // Internal queue: state 7 with `error` while the app was installing; with
    // `stopAgentInstallation`, the agent is first asked to stop this run's installation.
    void failInstallingApp(const pf::Ref<pf::Error>& error, bool stopAgentInstallation, std::uint64_t generation);
    void prepareResourcesForApp(std::uint64_t generation);
    // State 5 or 7 and the error, unless a stop ended the run meanwhile.
    void failWithState(AFXInstallationState state, const pf::Ref<pf::Error>& error, std::uint64_t generation);
    bool isCurrentGeneration(std::uint64_t generation) const;
    // Internal queue: the service side of a stop; `done` runs on the internal queue.
    void undoServiceWork(std::function<void(StopSummary)> done);
    // The installed app's bundle path: the stored instance's, else one vendor instance the
    // service knows of; nullopt when there is none.
    void findInstalledAppPath(std::function<void(const std::optional<std::string>& path)> callback);

    void reportProgress();
    void finishWithError(const pf::Ref<pf::Error>& error);
    void finishWithSuccess();

    std::uint64_t generation() const;
    double readFraction(const double& fraction) const;
    void writeFraction(double& fraction, double value);

    const std::int64_t appID_;
    const pf::DispatchQueueRef internalQueue_;
    const pf::DispatchQueueRef variablesQueue_;

    const bool quorixWasInstalledBefore_;

    // variablesQueue_
    AFXInstallationState state_ = AFXInstallationStateIdle;
    double downloadingProgress_ = 0;
    double preparationProgress_ = 0;
    double appInstallationProgress_ = 0;
    double resourcesPreparationProgress_ = 0;
    pf::Ref<AFXAppWorkflow> appWorkflow_;

    // internalQueue_
    pf::ObservationToken workflowFractionObservation_;
    bool sawWorkflowRunning_ = false;  // since the last install request
    std::uint64_t stallWatch_ = 0;     // counts (re)starts of the stall watch; a stale one does nothing

    // mutex_
    mutable std::mutex mutex_;
    ProgressBlock progressBlock_;
    Callback callback_;
    std::function<void()> firstPhaseDidFinishHandler_;
    std::function<void(FirstPhaseStep, const pf::URL&)> firstPhaseStepHandler_;
    pf::Ref<AFXDownloaderWorkflow> downloaderWorflow_;
    std::optional<pf::URL> desktopClientURL_;
    bool canLaunchApp_ = false;
    std::uint64_t generation_ = 0;  // counts stops: work begun before a stop ends quietly
    pf::Ref<AFXServicesFactory> servicesFactory_;
    pf::Ref<AFXSystemManagementClient> systemManagamentService_;
    pf::Ref<AFXAppsManagementClient> appsManagementService_;
    pf::Ref<AFXCodedApp> app_;
    pf::Ref<AFXAppInstance> appInstance_;
    // Names the install request this run sent (empty until it sent one): a stop asks the
    // agent to stop only that installation.
    std::string installationIdentifier_;
    // The app reached "installed" after this run's own install request had it installing.
    bool appInstalledByThisRun_ = false;
    pf::NotificationToken workflowNotifications_;  // mutex_
    StopSummary lastStopSummary_;
    std::chrono::milliseconds workflowStallTimeout_{kWorkflowStallTimeout};
};
