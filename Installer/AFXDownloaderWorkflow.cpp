/*
 * Implements the downloader declared in the header. makeWithDelegate builds the object and then
 * its URL session, whose callbacks run on the private serial queue. start, suspend, resume and
 * stop replace or cancel the current task under mutex_. The callbacks keep only events from the
 * current task with a successful answer, update the progress counters, resume silently from resume
 * data up to the limit and, once the file is complete, unpack, verify and move the application.
 * Every delegate report goes through liveDelegate() and is made outside the lock, since callers'
 * threads and the queue share the guarded fields.
 */
#include "Installer/AFXDownloaderWorkflow.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "Platform/Net/URLError.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/System/FileManager.h"
#include "SpecificTools/AppInstallation/AFXInstallApp.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Platform/System/SearchPaths.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/Archives/KTUnarchiver.h"

#ifndef QX_DOWNLOAD_HOST
#define QX_DOWNLOAD_HOST "https://127.0.0.1:8443"
#endif

PF_DEFINE_CLASS(AFXDownloaderWorkflow, pf::Object)

pf::Ref<AFXDownloaderWorkflow> AFXDownloaderWorkflow::makeWithDelegate(const std::shared_ptr<AFXDownloaderDelegate>& delegate) {
    // The session takes a weak reference to the downloader, so it can only be made once the object
    // exists and is owned by a Ref; downloadSession_ is not reassigned after this.
    auto downloader = pf::make<AFXDownloaderWorkflow>(delegate);
    downloader->downloadSession_ = pf::URLSession::make(pf::URLSessionConfiguration::defaultConfiguration(),
                                                        pf::WeakRef<pf::URLSessionDelegate>(downloader),
                                                        downloader->privateQueue_);
    return downloader;
}

AFXDownloaderWorkflow::AFXDownloaderWorkflow(const std::shared_ptr<AFXDownloaderDelegate>& delegate)
    : delegate_(delegate), privateQueue_(KTBuildInternalDispatchQueue("downloader-workflow")) {}

AFXDownloaderWorkflow::~AFXDownloaderWorkflow() {
    // When stop() has already invalidated the session, it is not cancelled a second time;
    // otherwise destruction cancels any transfer still going.
    if (downloadSession_ && !stopped_) downloadSession_->invalidateAndCancel();
}

pf::Ref<AFXDownloaderWorkflow> AFXDownloaderWorkflow::self() {
    // shared_from_this needs the object to be owned by a Ref already, so self() cannot be used
    // from the constructor.
    return std::static_pointer_cast<AFXDownloaderWorkflow>(shared_from_this());
}

std::string AFXDownloaderWorkflow::downloadHost() {
    const char* variable = std::getenv("QUORIX_DOWNLOAD_HOST");
    // An unset or empty variable falls back to the build setting.
    std::string host = variable && *variable ? variable : QX_DOWNLOAD_HOST;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

pf::URL AFXDownloaderWorkflow::archiveURL() {
    // A host that does not parse yields a default-constructed URL.
    return pf::URL::fromString(downloadHost() + kArchivePath).value_or(pf::URL());
}

std::string AFXDownloaderWorkflow::destinationFolder() {
    return pf::applicationsInstallDirectory();
}

double AFXDownloaderWorkflow::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

unsigned AFXDownloaderWorkflow::silentResumeAttempt() const {
    std::lock_guard lock(mutex_);
    return silentResumeAttempt_;
}

pf::Data AFXDownloaderWorkflow::resumeData() const {
    std::lock_guard lock(mutex_);
    return resumeData_;
}

pf::Ref<pf::DownloadTask> AFXDownloaderWorkflow::task() const {
    std::lock_guard lock(mutex_);
    return task_;
}

std::int64_t AFXDownloaderWorkflow::bytesReceived() const {
    std::lock_guard lock(mutex_);
    return bytesReceived_;
}

std::int64_t AFXDownloaderWorkflow::bytesExpected() const {
    std::lock_guard lock(mutex_);
    return bytesExpected_;
}

std::vector<std::string> AFXDownloaderWorkflow::movedItemPaths() const {
    std::lock_guard lock(mutex_);
    return movedItemPaths_;
}

void AFXDownloaderWorkflow::removeMovedItems() {
    std::vector<std::string> paths;
    {
        std::lock_guard lock(mutex_);
        // The list is taken out and emptied under the lock, so a second call removes nothing; the
        // file work runs outside the lock.
        paths = std::exchange(movedItemPaths_, {});
    }
    for (const std::string& path : paths) {
        KT_LOG_INFO("Removing %@, which this installation put there", path);
        pf::FileManager::removeItem(path);
    }
}

bool AFXDownloaderWorkflow::isCurrentTask(const pf::Ref<pf::URLSessionTask>& task) const {
    std::lock_guard lock(mutex_);
    // A null task never counts as current, even while task_ is null.
    return task && task == task_;
}

namespace {

bool isSuccessfulAnswer(const pf::Ref<pf::URLSessionTask>& task) {
    const auto response = task->response();
    // A task with no response counts as successful; with a status, 200 and 299 pass while 304 or
    // 500 fail.
    return !response || (response->statusCode() >= 200 && response->statusCode() <= 299);
}

}  // namespace

std::shared_ptr<AFXDownloaderDelegate> AFXDownloaderWorkflow::liveDelegate() const {
    {
        std::lock_guard lock(mutex_);
        // After stop() no delegate is handed out even while the weak pointer is still alive, so
        // callbacks already queued report nothing.
        if (stopped_) return nullptr;
    }
    return delegate_.lock();
}

// --- Operations ------------------------------------------------------------------------

void AFXDownloaderWorkflow::start() {
    pf::Ref<pf::DownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // A running task turns start() into a no-op: the same task stays and no second request is
        // sent.
        if (task_ && task_->state() == pf::URLSessionTask::State::Running) return;
        // The counters are reset so that the first chunk of the new transfer finds progress_ at 0
        // and reports started.
        silentResumeAttempt_ = 0;
        progress_ = 0;
        bytesReceived_ = 0;
        bytesExpected_ = 0;
        const pf::URL url = archiveURL();
        if (!url.isValid()) {
            KT_LOG_ERROR("The download host %@ gives no valid archive URL", downloadHost());
        }
        // The request skips any local cache and uses the kRequestTimeout of 10 seconds.
        const pf::URLRequest request(url, pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
        task_ = downloadSession_->downloadTaskWithRequest(request);
        task = task_;
    }
    KT_LOG_INFO("Downloading %@", task->originalRequest().url());
    // The task is resumed outside the lock, because the session callbacks take the same mutex.
    task->resume();
}

void AFXDownloaderWorkflow::suspend() {
    pf::Ref<pf::DownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        // The old data is cleared first, so a resume() before the cancellation hands back new data
        // does nothing.
        resumeData_ = {};
        task = task_;
    }
    if (!task) return;
    // The completion holds only a weak reference, so a downloader released before the data arrives
    // is not kept alive; the cancellation itself reaches taskDidCompleteWithError as Cancelled and
    // is dropped there.
    task->cancelByProducingResumeData([weak = pf::WeakRef<AFXDownloaderWorkflow>(self())](const pf::Data& data) {
        if (const auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->resumeData_ = data;
        }
    });
}

void AFXDownloaderWorkflow::resume() {
    pf::Ref<pf::DownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || resumeData_.empty()) return;
        // The new task replaces task_, so the cancelled one no longer passes the current-task
        // checks; resumeData_ is kept as it is.
        task_ = downloadSession_->downloadTaskWithResumeData(resumeData_);
        task = task_;
    }
    task->resume();
}

void AFXDownloaderWorkflow::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        // The flag is set under the lock before the session is invalidated, so liveDelegate()
        // returns nothing to any callback that runs afterwards.
        stopped_ = true;
    }
    downloadSession_->invalidateAndCancel();
}

void AFXDownloaderWorkflow::waitUntilIdle() const {
    // A sync onto the serial queue from the queue itself would never run, hence the early return.
    if (privateQueue_->isCurrent()) return;
    // The empty block runs only after everything queued before it, so returning means those
    // callbacks and their delegate calls are over.
    privateQueue_->sync([] {});
}

// --- Session callbacks (private queue) -------------------------------------------------

void AFXDownloaderWorkflow::downloadTaskDidWriteData(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::DownloadTask>& task,
                                                     std::int64_t, std::int64_t totalBytesWritten,
                                                     std::int64_t totalBytesExpectedToWrite) {
    bool started = false;
    double progress = 0;
    // A non-2xx answer's body is still written to the task; skipping its chunks keeps progress at
    // 0 and sends no started report.
    if (!isSuccessfulAnswer(task)) return;  // the body of an error page
    {
        std::lock_guard lock(mutex_);
        if (task != task_) return;  // a task suspend() replaced
        // true only while progress_ is still 0.
        started = progress_ == 0;
        bytesReceived_ = totalBytesWritten;
        // A negative expected length, the session's unknown length, is stored as 0.
        bytesExpected_ = std::max<std::int64_t>(totalBytesExpectedToWrite, 0);
        // Every chunk resets the count, which is why cuts that each bring new bytes never use up
        // the three silent resumptions.
        silentResumeAttempt_ = 0;
        // For example 50000 of 200000 bytes gives 0.25; an unknown length gives 0.
        progress_ = totalBytesExpectedToWrite > 0
                        ? static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite)
                        : 0;
        progress = progress_;
    }
    const auto delegate = liveDelegate();
    if (!delegate) return;
    // started goes before the progress report of the same chunk, both outside the lock.
    if (started) delegate->downloaderDidStarted(self());
    delegate->downloaderDidUpdateDownloadingProgress(self(), progress);
}

void AFXDownloaderWorkflow::taskDidCompleteWithError(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::URLSessionTask>& task,
                                                     const pf::Ref<pf::Error>& error) {
    // No error means success, which downloadTaskDidFinishDownloadingToURL handles; Cancelled comes
    // from suspend, stop or the destructor and is never reported.
    if (!error || pf::isURLError(error, pf::URLErrorCode::Cancelled)) return;
    bool resumeSilently = false;
    {
        std::lock_guard lock(mutex_);
        // Errors from replaced tasks are dropped.
        if (task != task_) return;
        const pf::Data data = pf::resumeDataOfError(error);
        // With a limit of 3, counts 0, 1 and 2 allow a resumption; a break while the count is 3 is
        // reported with its resume data still in the error.
        if (!data.empty() && silentResumeAttempt_ < kMaximumSilentResumeAttempts) {
            ++silentResumeAttempt_;
            resumeData_ = data;
            resumeSilently = true;
        }
    }
    if (resumeSilently) {
        // silentResumeAttempt() takes the mutex itself, so it is read only after the block above
        // released it.
        KT_LOG_INFO("The download broke (%@); resuming (attempt %u)", error->localizedDescription(), silentResumeAttempt());
        // resume() builds the new task from the resumeData_ just stored; after a stop() it does
        // nothing.
        resume();
        return;
    }
    KT_LOG_ERROR("The download failed: %@", error);
    if (const auto delegate = liveDelegate()) delegate->downloaderDidFailWithError(self(), error);
}

void AFXDownloaderWorkflow::downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>&,
                                                                  const pf::Ref<pf::DownloadTask>& task,
                                                                  const pf::URL& location) {
    // Only the current task's file is handled; liveDelegate() then drops it after stop().
    if (!isCurrentTask(task)) return;
    auto delegate = liveDelegate();
    if (!delegate) return;
    // An invalid location is reported as a failure with a null error.
    if (!location.isValid()) {
        delegate->downloaderDidFailWithError(self(), nullptr);
        return;
    }
    // An error page is not the archive: say what the server answered instead of trying to
    // unpack it.
    if (!isSuccessfulAnswer(task)) {
        const auto response = task->response();
        // A BadServerResponse error that carries the status code, its text and the requested URL
        // in its description and failing-URL key.
        const pf::Ref<pf::Error> error = pf::Error::make(
            std::string(pf::kURLErrorDomain), static_cast<std::int64_t>(pf::URLErrorCode::BadServerResponse),
            pf::Dictionary{{pf::ErrorKey::LocalizedDescription,
                            pf::format("The server answered %d (%@) for %@.", response->statusCode(),
                                       pf::HTTPURLResponse::localizedStringForStatusCode(response->statusCode()),
                                       task->originalRequest().url())},
                           {pf::URLErrorKey::FailingURL, task->originalRequest().url()}});
        delegate->downloaderDidFailWithError(self(), error);
        return;
    }

    // Reported before unpacking begins.
    delegate->downloaderDidFinishDownloadingToURL(self(), location);

    // Unpacked before this call returns, while the session still keeps the file.
    pf::Ref<pf::Error> error;
    const std::optional<pf::URL> application = unpackIntoApplications(location, error);
    // Fetched again because stop() may have run during the unpacking, in which case the outcome is
    // not reported.
    delegate = liveDelegate();
    if (!delegate) return;
    if (application) delegate->downloaderDidFinishUnarchivingToURL(self(), *application);
    else delegate->downloaderDidFailWithError(self(), error);
}

bool AFXDownloaderWorkflow::verifyUnpackedApplication(const std::string& application, pf::Ref<pf::Error>& error) {
    // Repaired first, in the private unpack folder: once the signature holds, nobody else
    // can change a file of it on its way into place, and no group- or world-writable or
    // set-ID file reaches the Applications folder.
    AFXFixPermissionsRecursive(pf::URL::fileURLWithPath(application, true));
    pf::Ref<pf::Error> checkError;
    // checkError receives the reason the requirement built from kApplicationIdentifier was not
    // met.
    if (AFXValidateAppWithRequirement(pf::URL::fileURLWithPath(application, true),
                                      AFXRequirementForMakerApp(kApplicationIdentifier), &checkError))
        return true;
    KT_LOG_ERROR("The downloaded %@ is not the maker's desktop client: %@", kApplicationName, checkError);
    // The user-facing error keeps checkError as its underlying error.
    error = pf::Error::make(std::string(AFXDefaultErrorDomain), AFXErrorCodeAppSignatureCheckFailed,
                            pf::Dictionary{{pf::ErrorKey::LocalizedDescription,
                                            std::string("The downloaded Quorix desktop client is not signed by Quorix, "
                                                        "so it was not installed.")},
                                           {pf::ErrorKey::UnderlyingError, checkError}});
    return false;
}

std::optional<pf::URL> AFXDownloaderWorkflow::unpackIntoApplications(const pf::URL& archive, pf::Ref<pf::Error>& error) {
    std::optional<pf::URL> unpacked;
    // The lambda captures the locals by reference, and unpacked and error are read right after the
    // call returns.
    KTUnarchiver::unpackArchiveAtURL(archive, std::nullopt, false, nullptr,
                                     [&](const std::optional<pf::URL>& resultURL, const pf::Ref<pf::Error>& unpackError) {
                                         unpacked = resultURL;
                                         error = unpackError;
                                     });
    // A failed unpacking leaves in error whatever the unarchiver gave, which may be null.
    if (!unpacked) return std::nullopt;
    const std::string folder = unpacked->path();
    // Removes the unpack folder on every return below, success included; it holds a reference to
    // folder, which is declared first and so outlives it.
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() { pf::FileManager::removeItem(path); }
    } removeFolder{folder};

    // Nothing lands in the Applications folder unless the archive brings the application,
    // as a folder of its own (not a link), signed by the maker as the desktop client.
    const std::string application = folder + "/" + kApplicationName;
    struct stat info {};
    // lstat does not follow links, so a link named like the application is judged as the link
    // itself and fails the folder check; a missing application sets no error of its own.
    if (::lstat(application.c_str(), &info) != 0) {
        KT_LOG_ERROR("The archive held no %@", kApplicationName);
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        KT_LOG_ERROR("The archive's %@ is no folder", kApplicationName);
        error = afx_makeErrorOfMissingObjectOfKind("Quorix Bundle");
        return std::nullopt;
    }
    // The signature is checked before anything is moved, so a client that fails leaves nothing
    // behind in the Applications folder.
    if (!verifyUnpackedApplication(application, error)) return std::nullopt;
    // Only the application leaves the unpack folder: whatever else the archive held stays
    // there and goes with it.
    for (const std::string& item : pf::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{}))
        if (item != kApplicationName) pf::FileManager::removeItem(folder + "/" + item);
    const std::string destination = destinationFolder();
    // A failure leaves its error in error.
    if (!pf::FileManager::createDirectory(destination, true, &error)) return std::nullopt;
    std::vector<std::string> moved;
    // The moved paths are stored before the error is checked, so that on failure removeMovedItems
    // can take back what did arrive.
    error = KTUnarchiver::moveUnpackedItems(folder, destination, moved);
    {
        std::lock_guard lock(mutex_);
        movedItemPaths_ = std::move(moved);
    }
    if (error) {
        removeMovedItems();
        return std::nullopt;
    }
    // The URL points into the destination, not into the unpack folder that RemoveFolder deletes on
    // return.
    return pf::URL::fileURLWithPath(destination + "/" + kApplicationName, true);
}
