#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionDelegate.h"
#include "SpecificTools/AppInstallation/AFXInstallApp.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationToken.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// One installation of a catalogue app's vendor bundle: the vendor archive is downloaded into
// a folder of the desktop client's (a transfer that breaks is resumed from where it broke, up
// to three times in a row without new bytes arriving), then unpacked, checked against the
// requirement and moved to its destination by AFXInstallApp. The archive must come over
// https (redirects included) and be no larger than the plan allows; an answer that breaks
// either rule ends the installation without resuming. Meanwhile the app's workflow
// runs (state 1, its fraction rising: the download makes 0.8 of it, the installation the
// rest), and ends installed (2) or, after a failure or a stop, not running (0). Each change
// worth telling (a new state, or the fraction up by a percent) goes to the workflow handler.
//
// A stop cancels the transfer or the installation and removes what this installation put at
// the destination, also once it finished (a bundle that was there before is left as the
// installer's backup keeps it: an installation that never finished never replaced it), and
// the folders above the destination it had to create, when they are empty again. A failed
// installation takes those folders away too. The downloaded archive is removed whatever the
// outcome. The completion is called exactly once: the installed bundle's URL, or the error
// (afx_cancel() after a stop). The workflow of a failed installation carries its error.
//
// Thread rule: thread-safe. The transfer's calls run on the serial queue
// "vendor-app-installation", the installation on a global queue; the handlers are called from
// either, one step of the installation after the other.
class AFXVendorAppInstallation : public pf::URLSessionDelegate,
                                 public std::enable_shared_from_this<AFXVendorAppInstallation> {
public:
    static constexpr double kDownloadShare = 0.8;
    static constexpr unsigned kMaximumSilentResumeAttempts = 3;

    struct Plan {
        std::int64_t appID = 0;
        pf::URL archiveURL;        // the vendor archive on the store
        pf::URL destinationURL;    // where the bundle goes, its own name included
        std::string downloadFolder;  // where the archive is kept while it is installed
        std::string requirement;     // what the bundle's signature must satisfy
        // The largest archive accepted (-1: any); a larger one ends the download at once.
        std::int64_t maximumArchiveSize = -1;
    };
    using WorkflowHandler = std::function<void(const pf::Ref<AFXAppWorkflow>& workflow)>;
    using Completion = std::function<void(const KTValueOrError<pf::URL>& installedBundle)>;

    static std::shared_ptr<AFXVendorAppInstallation> start(Plan plan, WorkflowHandler workflowHandler, Completion completion);
    ~AFXVendorAppInstallation() override;

    const Plan& plan() const { return plan_; }
    // A new workflow object telling where the installation stands now.
    pf::Ref<AFXAppWorkflow> workflow() const;
    bool isFinished() const;
    // Stops the installation; `done` runs once it has ended and what it put in place is gone.
    void stop(std::function<void()> done);

    void downloadTaskDidWriteData(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::DownloadTask>& task,
                                  std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                  std::int64_t totalBytesExpectedToWrite) override;
    void downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::DownloadTask>& task,
                                               const pf::URL& location) override;
    void taskDidCompleteWithError(const pf::Ref<pf::URLSession>& session, const pf::Ref<pf::URLSessionTask>& task,
                                  const pf::Ref<pf::Error>& error) override;

private:
    AFXVendorAppInstallation(Plan plan, WorkflowHandler workflowHandler, Completion completion);
    void beginDownload();
    void install();
    // Ends the installation once: the workflow's last state, the completion, the waiting stops.
    void finish(const KTValueOrError<pf::URL>& outcome);
    // Updates the workflow under the lock and tells the handler when the change is worth it.
    void setProgress(AFXAppWorkflowState state, double fraction);
    void removeArchive();
    // Removes the bundle this installation put in place, then the folders it created for it.
    void removeInstalledBundle(const pf::URL& bundleURL);
    void removeCreatedFolders();
    // Removes the partial file a broken download left for resuming, once it will not resume.
    void discardPartialDownload(const pf::Data& resumeData);

    const Plan plan_;
    // The folders above the destination that were missing at the start, deepest first.
    const std::vector<std::string> missingFolders_;
    const WorkflowHandler workflowHandler_;
    const pf::Ref<KTCancellationToken> cancellation_ = KTCancellationToken::make();
    const pf::DispatchQueueRef queue_;
    pf::Ref<pf::URLSession> session_;

    mutable std::mutex mutex_;  // guards everything below
    Completion completion_;
    AFXAppWorkflowState state_ = AFXAppWorkflowState::Installing;
    double fraction_ = 0;
    double toldFraction_ = -1;
    AFXAppWorkflowState toldState_ = AFXAppWorkflowState::Idle;
    pf::Ref<pf::DownloadTask> task_;
    unsigned silentResumeAttempt_ = 0;
    std::string archivePath_;
    bool finished_ = false;
    std::optional<pf::URL> installed_;  // the bundle a successful installation put in place
    pf::Ref<pf::Error> failure_;        // why a failed installation ended
    std::vector<std::function<void()>> stopWaiters_;
};
