#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "Installer/AFXDownloaderDelegate.h"
#include "Installer/AFXInstallationState.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"

class AFXDownloaderWorkflow;

// Drives the installation of one vendor app, identified by its app ID: downloads and
// unpacks a fresh desktop client ("Quorix.app", replacing any copy already there), lifts
// its quarantine, starts it once in silent mode, and then continues with the service
// phase. It publishes a state and a combined progress fraction through the progress
// block, ends with the callback (an error or none), can retry from the step that failed,
// and can stop and undo what it did.
//
//   progress = 0.3 × downloading + 0.1 × preparation + 0.5 × app installation
//              + 0.1 × resources preparation
//
// Thread rule: thread-safe. The serial queue "com.brevik.installation-manager-variables.
// internal-queue" owns the state, the four phase fractions and the workflow: reads wait for
// it, writes are queued on it in order (a report right after a write sees the written
// value). The serial queue "com.brevik.installation-manager-internal.internal-queue" runs
// retry, stop and the start of the service chain. Download, unpacking and the silent launch
// run on the downloader's private queue. The remaining members (callbacks, downloader, the
// client's URL) are guarded by a lock. The progress block and the callback are called on
// whichever of these queues the manager is on; clients move to their own thread.
class AFXInstallationManager : public pf::Object, public AFXDownloaderDelegate {
    PF_DECLARE_CLASS(AFXInstallationManager)

public:
    using ProgressBlock = std::function<void(AFXInstallationState state, double progress)>;
    using Callback = std::function<void(const pf::Ref<pf::Error>& error)>;
    using StopCallback = std::function<void()>;

    static constexpr const char* kDesktopClientBundleIdentifier = "com.quorix.DesktopClient";
    static constexpr const char* kSilentLaunchArgument = "-silentLaunch";
    static constexpr const char* kServicesTierName = "QuorixInstaller";

    // The manager of one vendor app's installation (initWithAppID:). State 0, fractions 0.
    static pf::Ref<AFXInstallationManager> makeWithAppID(std::int64_t appID);
    ~AFXInstallationManager() override;

    std::int64_t appID() const { return appID_; }
    // Whether the desktop client was on the machine before this run. Not known yet: it
    // comes from installed-app discovery, which the service phase brings; until then it is
    // nullopt, and nothing may take it for "no".
    std::optional<bool> quorixWasInstalledBefore() const { return std::nullopt; }
    // Whether a customer is signed in to the desktop client (known in the service phase).
    bool canLaunchApp() const;

    // Stores both callbacks and starts a new download. Returns at once.
    void installWithProgressBlock(ProgressBlock progressBlock, Callback callback);
    // Continues after a failure from the step that failed; from any other state it restarts.
    void retryAfterError();
    // Stops, undoes this run's work and returns to state 0; nothing more is reported to
    // the callbacks given to install. `callback` is called on the internal queue when done.
    void stopInstallationWithCallback(StopCallback callback);
    // Stops, then installs again with the same callbacks.
    void restart();
    // Opens what the installation brought once it has finished (state 9): starts the
    // desktop client, detached. Answers false before state 9 or when the client can't be
    // started; the answer comes on the internal queue. (Opening the app's page in the client
    // and starting the vendor app come with the service phase.)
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
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    const pf::DispatchQueueRef& variablesQueue() const { return variablesQueue_; }

    // Called on the queue that ran the silent launch once the first phase is over, before
    // the manager goes on with the service phase. For front ends and tests that follow
    // the installation step by step; no part of the installation depends on it.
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
    // The service phase starts here: connecting to the desktop client's management
    // services, installing the vendor app and preparing its resources. That phase is not
    // part of this build: the installation rests in state 3 after the silent launch.
    void continueWithServicePhase(std::uint64_t generation);
    void reportFirstPhaseStep(FirstPhaseStep step, const pf::URL& applicationURL);

    void reportProgress();
    void finishWithError(const pf::Ref<pf::Error>& error);
    void finishWithSuccess();

    std::uint64_t generation() const;
    double readFraction(const double& fraction) const;
    void writeFraction(double& fraction, double value);

    const std::int64_t appID_;
    const pf::DispatchQueueRef internalQueue_;
    const pf::DispatchQueueRef variablesQueue_;

    // variablesQueue_
    AFXInstallationState state_ = AFXInstallationStateIdle;
    double downloadingProgress_ = 0;
    double preparationProgress_ = 0;
    double appInstallationProgress_ = 0;
    double resourcesPreparationProgress_ = 0;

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
};
