/*
 * Runs one vendor app's installation: it downloads the plan's archive through its own URL session,
 * whose delegate is the installation, moves the archive into the plan's download folder, then
 * installs it at the destination with the plan's requirement on a utility queue. The download
 * fills the first kDownloadShare of the reported fraction and the install the rest, and
 * setProgress throttles what reaches the workflow handler. finish takes effect once: it records
 * the outcome, removes the archive and, on failure, the folders the run made, then calls the
 * completion and the stop waiters. stop either cancels a run, whose waiters finish calls later, or
 * takes away a finished run's bundle.
 */
#include "DesktopClient/Services/AFXVendorAppInstallation.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "Platform/Foundation/UUID.h"
#include "Platform/Net/DownloadTask.h"
#include "Platform/Net/HTTPURLResponse.h"
#include "Platform/Net/ResumeData.h"
#include "Platform/Net/URLError.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/System/FileManager.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

constexpr std::string_view kDownloadRequestID = "vendor-app-archive";
// The workflow is told of the fraction again once it rose this much.
constexpr double kFractionStep = 0.01;

// Only a 2xx status counts; a task with no response fails.
bool isSuccessfulAnswer(const pf::Ref<pf::URLSessionTask>& task) {
    const auto response = task->response();
    return response && response->statusCode() >= 200 && response->statusCode() <= 299;
}

// The answer is larger than the plan allows: resuming would only fetch more of it.
bool isOversized(const pf::Ref<pf::Error>& error) {
    return pf::isURLError(error, pf::URLErrorCode::DataLengthExceedsMaximum);
}

// The download file could not be made or written: a disk failure, not a network one.
bool isDiskFailure(const pf::Ref<pf::Error>& error) {
    return pf::isURLError(error, pf::URLErrorCode::CannotWriteToFile) || pf::isURLError(error, pf::URLErrorCode::CannotCreateFile);
}

// The folders above `path` that do not exist yet, deepest first.
std::vector<std::string> missingFoldersAbove(const std::string& path) {
    // For a destination "/a/b/c/X.app" where only "/a" exists, this gives ["/a/b/c", "/a/b"];
    // deepest first lets rmdir empty the children before their parents.
    std::vector<std::string> missing;
    for (std::string folder = pf::FileManager::deletingLastPathComponent(path);
         !folder.empty() && folder != "/" && !pf::FileManager::fileExists(folder);
         folder = pf::FileManager::deletingLastPathComponent(folder))
        missing.push_back(folder);
    return missing;
}

}  // namespace

std::shared_ptr<AFXVendorAppInstallation> AFXVendorAppInstallation::start(Plan plan, WorkflowHandler workflowHandler,
                                                                          Completion completion) {
    // The object must live in a shared_ptr: the session holds it weakly as its delegate, and later
    // work uses weak_from_this.
    std::shared_ptr<AFXVendorAppInstallation> installation(
        new AFXVendorAppInstallation(std::move(plan), std::move(workflowHandler), std::move(completion)));
    installation->session_ = pf::URLSession::make(pf::URLSessionConfiguration::defaultConfiguration(),
                                                  std::weak_ptr<pf::URLSessionDelegate>(installation), installation->queue_);
    // The first report and the download start run on queue_, after start has returned the object
    // to the caller.
    installation->queue_->async([installation] {
        installation->setProgress(AFXAppWorkflowState::Installing, 0);
        installation->beginDownload();
    });
    return installation;
}

AFXVendorAppInstallation::AFXVendorAppInstallation(Plan plan, WorkflowHandler workflowHandler, Completion completion)
    : plan_(std::move(plan)),
      missingFolders_(missingFoldersAbove(plan_.destinationURL.path())),
      workflowHandler_(std::move(workflowHandler)),
      queue_(KTBuildInternalDispatchQueue("vendor-app-installation")),
      completion_(std::move(completion)) {}

AFXVendorAppInstallation::~AFXVendorAppInstallation() {
    if (session_) session_->invalidateAndCancel();
}

// A fresh workflow is built from a snapshot taken under the lock; the error is attached only in
// Idle, the state a failed or cancelled run ends in.
pf::Ref<AFXAppWorkflow> AFXVendorAppInstallation::workflow() const {
    auto workflow = AFXAppWorkflow::makeWithAppIDInstallURL(plan_.appID, plan_.destinationURL);
    std::lock_guard lock(mutex_);
    workflow->setState(state_);
    workflow->setFractionCompleted(fraction_);
    if (!archivePath_.empty()) workflow->setTemporaryAppURL(pf::URL::fileURLWithPath(archivePath_));
    if (state_ == AFXAppWorkflowState::Idle) workflow->setError(failure_);
    return workflow;
}

bool AFXVendorAppInstallation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// Under the lock, a running installation queues done for finish to call, while a finished one
// hands over its installed URL.
void AFXVendorAppInstallation::stop(std::function<void()> done) {
    pf::Ref<pf::DownloadTask> task;
    bool running = false;
    std::optional<pf::URL> installed;
    {
        std::lock_guard lock(mutex_);
        running = !finished_;
        if (running) {
            stopWaiters_.push_back(std::move(done));
            task = task_;
        } else {
            // The swap leaves installed_ empty, so a second stop removes nothing.
            installed.swap(installed_);
        }
    }
    if (!running) {
        // A finished installation put a whole bundle in place: stopping takes it away.
        if (installed) removeInstalledBundle(*installed);
        if (done) done();
        return;
    }
    // Cancellation is set before the task is cancelled; when stop came before beginDownload stored
    // the task, the check there catches it.
    cancellation_->cancel();
    if (task) task->cancel();
}

void AFXVendorAppInstallation::beginDownload() {
    pf::Ref<pf::DownloadTask> task = session_->downloadTaskWithURL(plan_.archiveURL);
    task->setMaximumFileSize(plan_.maximumArchiveSize);
    {
        std::lock_guard lock(mutex_);
        task_ = task;
    }
    // A stop that came before the task was stored ends the run here, and the task is never
    // resumed.
    if (cancellation_->isCancelled()) return finish(afx_cancel());
    task->resume();
}

void AFXVendorAppInstallation::downloadTaskDidWriteData(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::DownloadTask>& task,
                                                        std::int64_t, std::int64_t totalBytesWritten,
                                                        std::int64_t totalBytesExpectedToWrite) {
    {
        std::lock_guard lock(mutex_);
        // Reports from a task replaced by a silent resume are ignored; written data resets the
        // resume count, so only breaks without progress in between count toward the limit.
        if (task != task_) return;
        silentResumeAttempt_ = 0;
    }
    // Error-page bodies and downloads of unknown size do not move the fraction.
    if (!isSuccessfulAnswer(task) || totalBytesExpectedToWrite <= 0) return;
    // For example, 30 of 120 MB gives 0.25, reported as 0.25 × kDownloadShare.
    const double downloaded = std::min(1.0, static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite));
    setProgress(AFXAppWorkflowState::Installing, downloaded * kDownloadShare);
}

void AFXVendorAppInstallation::downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>&,
                                                                     const pf::Ref<pf::DownloadTask>& task,
                                                                     const pf::URL& location) {
    if (!isSuccessfulAnswer(task)) return;  // an error page: taskDidComplete says what the server answered
    pf::Ref<pf::Error> error;
    // On either failure archivePath_ stays empty, so the completion sees no archive and fails the
    // run.
    if (!pf::FileManager::createDirectory(plan_.downloadFolder, true, &error)) {
        KT_LOG_ERROR("Cannot keep the vendor archive in %@: %@", plan_.downloadFolder, error);
        return;
    }
    // The name is "<appID>-<random UUID>.zip", so repeated runs for one app never share a file.
    const std::string path = plan_.downloadFolder + "/" + std::to_string(plan_.appID) + "-" +
                             pf::UUID::random().string() + ".zip";
    if (!pf::FileManager::moveItem(location.path(), path, &error)) {
        KT_LOG_ERROR("Cannot keep the vendor archive at %@: %@", path, error);
        return;
    }
    std::lock_guard lock(mutex_);
    archivePath_ = path;
}

void AFXVendorAppInstallation::taskDidCompleteWithError(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::URLSessionTask>& task,
                                                        const pf::Ref<pf::Error>& error) {
    bool resumeSilently = false;
    pf::Data resumeData;
    bool haveArchive = false;
    {
        std::lock_guard lock(mutex_);
        // Completions of a replaced task or after finish are ignored.
        if (task != task_ || finished_) return;
        haveArchive = !archivePath_.empty();
        // A download file that cannot be written (a full disk, a size limit) is no broken
        // transfer: resuming would only fail again.
        if (error && !cancellation_->isCancelled() && !isDiskFailure(error) && !isOversized(error)) {
            resumeData = pf::resumeDataOfError(error);
            // A broken transfer resumes only with resume data and while fewer than
            // kMaximumSilentResumeAttempts consecutive resumes were made.
            if (!resumeData.empty() && silentResumeAttempt_ < kMaximumSilentResumeAttempts) {
                ++silentResumeAttempt_;
                resumeSilently = true;
            }
        }
    }
    // A stop outranks any other outcome of the task.
    if (cancellation_->isCancelled()) return finish(afx_cancel());
    if (resumeSilently) {
        KT_LOG_INFO("The vendor archive's download broke (%@); resuming", error->localizedDescription());
        // The new task replaces task_, so the old task's late callbacks are dropped; the size
        // limit is set again because it belongs to each task.
        auto next = session_->downloadTaskWithResumeData(resumeData);
        next->setMaximumFileSize(plan_.maximumArchiveSize);
        {
            std::lock_guard lock(mutex_);
            task_ = next;
        }
        next->resume();
        return;
    }
    // The run fails on a task error, a non-2xx answer, or an archive that could not be moved into
    // place.
    if (error || !isSuccessfulAnswer(task) || !haveArchive) {
        // The resume data taken under the lock is used, else the error's, so the partial file is
        // removed.
        discardPartialDownload(resumeData.empty() ? pf::resumeDataOfError(error) : resumeData);
        const auto response = std::dynamic_pointer_cast<pf::HTTPURLResponse>(task->response());
        // A disk failure and an oversized answer get their own errors; otherwise the network error
        // is interpreted, with the HTTP response only when there was no transport error.
        pf::Ref<pf::Error> failure =
            isDiskFailure(error)  ? afx_makeFailedDiskOperation("keeping the vendor archive", error)
            : isOversized(error) ? afx_makeServerErrorOnOperation("downloading the vendor archive", error)
                                 : afx_interpretNetworkResponse(error ? nullptr : response, kDownloadRequestID, error);
        // When none of these yields an error, as with a 2xx answer whose archive could not be
        // kept, a missing-archive error is used.
        if (!failure) failure = afx_makeErrorOfMissingObjectOfKind("vendor app archive");
        KT_LOG_ERROR("The vendor archive of app %lld cannot be had: %@", static_cast<long long>(plan_.appID), failure);
        return finish(failure);
    }
    std::weak_ptr<AFXVendorAppInstallation> weakSelf = weak_from_this();
    // The install runs off the session's queue, and only while the installation is still held
    // somewhere.
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async([weakSelf] {
        if (auto self = weakSelf.lock()) self->install();
    });
}

void AFXVendorAppInstallation::install() {
    std::string archive;
    {
        std::lock_guard lock(mutex_);
        archive = archivePath_;
    }
    pf::Ref<pf::Error> error;
    // Install progress fills the rest of the fraction: 0.5 of the install gives kDownloadShare +
    // 0.5 × (1 − kDownloadShare); the cancellation lets a stop interrupt the install.
    const auto installed = AFXInstallAppWithRequirement(
        pf::URL::fileURLWithPath(archive), plan_.destinationURL, false, plan_.requirement, false,
        [this](double fraction) { setProgress(AFXAppWorkflowState::Installing, kDownloadShare + fraction * (1 - kDownloadShare)); },
        &error, cancellation_.get());
    if (installed && cancellation_->isCancelled()) {
        // The put was under way when the stop came; it finished, so take it away again.
        removeInstalledBundle(*installed);
        return finish(afx_cancel());
    }
    // No bundle and no error is taken as a cancellation.
    if (!installed) return finish(error ? error : afx_cancel());
    finish(*installed);
}

void AFXVendorAppInstallation::finish(const KTValueOrError<pf::URL>& outcome) {
    Completion completion;
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(mutex_);
        // Only the first outcome counts; later calls return here.
        if (finished_) return;
        finished_ = true;
        // The completion is moved out and the waiters swapped out, so each runs once and outside
        // the lock.
        completion = std::move(completion_);
        waiters.swap(stopWaiters_);
        // Clearing task_ makes late delegate callbacks fail their task check.
        task_ = nullptr;
        // The bundle URL is kept for a later stop to remove.
        if (outcome.hasValue()) installed_ = outcome.value();
        else failure_ = outcome.error();
    }
    removeArchive();
    // On success the folders made hold the bundle, so only a failed run removes them.
    if (!outcome.hasValue()) removeCreatedFolders();
    // The state change means these last reports always reach the handler, whatever the throttle.
    if (outcome.hasValue()) setProgress(AFXAppWorkflowState::Installed, 1);
    else setProgress(AFXAppWorkflowState::Idle, 0);
    // No new task is started after this.
    session_->finishTasksAndInvalidate();
    // The completion runs before the stop waiters.
    if (completion) completion(outcome);
    for (auto& waiter : waiters) waiter();
}

void AFXVendorAppInstallation::setProgress(AFXAppWorkflowState state, double fraction) {
    {
        std::lock_guard lock(mutex_);
        if (finished_ && state == AFXAppWorkflowState::Installing) return;  // a late report of a finished run
        // The fraction only rises while the installation runs.
        fraction_ = state == AFXAppWorkflowState::Installing ? std::max(fraction_, fraction) : fraction;
        state_ = state;
        // A report in the same state that rose less than kFractionStep is not passed on: after a
        // told 0.40, 0.405 is held back and 0.412 is reported.
        if (state == toldState_ && fraction_ - toldFraction_ < kFractionStep) return;
        toldState_ = state;
        toldFraction_ = fraction_;
    }
    // workflow() takes mutex_ itself, so it is built only after the lock is released.
    if (workflowHandler_) workflowHandler_(workflow());
}

void AFXVendorAppInstallation::removeInstalledBundle(const pf::URL& bundleURL) {
    const std::string path = bundleURL.path();
    // The bundle is unregistered from the application registry when one opens, then deleted; a
    // bundle already gone is no error.
    if (auto registry = pf::ApplicationRegistry::open()) registry->unregisterApplication(path);
    pf::Ref<pf::Error> error;
    if (pf::FileManager::fileExists(path) && !pf::FileManager::removeItem(path, &error))
        KT_LOG_ERROR("Did fail to remove the stopped installation's bundle at %@: %@", path, error);
    removeCreatedFolders();
}

void AFXVendorAppInstallation::removeCreatedFolders() {
    // rmdir leaves a folder that holds anything (another app, the user's files) alone.
    for (const std::string& folder : missingFolders_)
        if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) break;
}

void AFXVendorAppInstallation::discardPartialDownload(const pf::Data& resumeData) {
    if (resumeData.empty()) return;
    const auto resume = pf::ResumeData::decode(resumeData);
    if (!resume || resume->partialFile.empty()) return;
    // Only a file of the session's own download folder: resume data names any path.
    if (pf::FileManager::deletingLastPathComponent(resume->partialFile) != session_->downloadDirectory()) return;
    ::unlink(resume->partialFile.c_str());
}

void AFXVendorAppInstallation::removeArchive() {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties archivePath_, so workflow() no longer reports the temporary URL and a
        // second call removes nothing.
        path.swap(archivePath_);
    }
    // A failed removal is not reported.
    if (!path.empty()) pf::FileManager::removeItem(path);
}
