#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Installer/AFXInstallationFirstPhaseStep.h"
#include "Installer/AFXInstallationState.h"
#include "Installer/AFXInstallationStopSummary.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

class AFXAppInstance;
class AFXAppWorkflow;
class AFXAppsManagementClient;
class AFXCodedApp;
class AFXDownloaderWorkflow;
class AFXInstallationRecord;
class AFXInstallationRun;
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
// Each install is one run (AFXInstallationRun) that the manager owns until a stop ends it;
// the record (AFXInstallationRecord) holds what the current run published.
//
// Thread rule: thread-safe. The serial queue "installation-manager-internal" owns the
// current run and runs install, retry, stop and restart in the order they were asked for;
// an operation asked for while a stop is still undoing waits until that stop is done. The
// record's serial queue "installation-manager-variables" owns the state, the fractions, the
// workflow and the records that the getters read. The progress block and the callback are
// called on whichever queue the run is on (the downloader's private queue, the internal
// queue); clients move to their own thread.
class AFXInstallationManager : public pf::Object {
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
    using StopSummary = AFXInstallationStopSummary;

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

    // Starts a new run with both callbacks: a new download. Returns at once. A run under way
    // is stopped (and undone) first.
    void installWithProgressBlock(ProgressBlock progressBlock, Callback callback);
    // Continues after a failure from the step that failed; from any other state it restarts.
    void retryAfterError();
    // Stops, undoes this run's work and returns to state 0; nothing more is reported to
    // the callbacks given to install. Undoing: the vendor app's installation that this run
    // asked for is stopped (the agent then removes what that installation put in place) and
    // an app this run installed is deleted; an app that was installed before the run is never
    // touched. Then, when this run brought the desktop client, its uninstaller runs: the one
    // its services name, or, when they never answered, the client's own program with
    // "--uninstall". `callback` is called on the internal queue when done. A stop with no run
    // under way undoes nothing.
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
    const pf::DispatchQueueRef& variablesQueue() const;

    // Called on the queue that ran the silent launch once the first phase is over, right
    // before the manager goes on with the service phase (the state is still 3). For front
    // ends and tests that follow the installation step by step; no part of the
    // installation depends on it.
    void setFirstPhaseDidFinishHandler(std::function<void()> handler);
    // Steps of the first phase between the unpacking and the silent launch.
    using FirstPhaseStep = AFXInstallationFirstPhaseStep;
    // Called on the downloader's queue at each of those steps. For front ends and tests
    // that follow the installation step by step (a stop may land in that gap).
    void setFirstPhaseStepHandler(
        std::function<void(FirstPhaseStep step, const pf::URL& applicationURL)> handler);

private:
    explicit AFXInstallationManager(std::int64_t appID);

    pf::Ref<AFXInstallationManager> self();
    // Internal queue: runs `operation` now, or once no stop is undoing any more.
    void afterStops(std::function<void()> operation);
    // Internal queue: a new run that reports to the blocks.
    void startRun(ProgressBlock progressBlock, Callback callback);
    // Internal queue: ends the current run (there may be none) and undoes its work.
    void stopRun(StopCallback callback);
    void stopDidFinish(const StopSummary& summary, const StopCallback& callback);

    const std::int64_t appID_;
    const pf::DispatchQueueRef internalQueue_;
    const bool quorixWasInstalledBefore_;
    const std::shared_ptr<AFXInstallationRecord> record_;

    // internalQueue_
    std::shared_ptr<AFXInstallationRun> run_;
    std::size_t stopsUnderWay_ = 0;
    std::vector<std::function<void()>> waitingForStops_;
};
