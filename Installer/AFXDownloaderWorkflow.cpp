#include "Installer/AFXDownloaderWorkflow.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "Platform/Net/URLError.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/KTUnarchiver.h"

#ifndef QX_DOWNLOAD_HOST
#define QX_DOWNLOAD_HOST "https://127.0.0.1:8443"
#endif

PF_DEFINE_CLASS(AFXDownloaderWorkflow, pf::Object)

pf::Ref<AFXDownloaderWorkflow> AFXDownloaderWorkflow::makeWithDelegate(const std::shared_ptr<AFXDownloaderDelegate>& delegate) {
    auto downloader = pf::make<AFXDownloaderWorkflow>(delegate);
    downloader->downloadSession_ = pf::URLSession::make(pf::URLSessionConfiguration::defaultConfiguration(),
                                                        pf::WeakRef<pf::URLSessionDelegate>(downloader),
                                                        downloader->privateQueue_);
    return downloader;
}

AFXDownloaderWorkflow::AFXDownloaderWorkflow(const std::shared_ptr<AFXDownloaderDelegate>& delegate)
    : delegate_(delegate), privateQueue_(KTBuildInternalDispatchQueue("downloader-workflow")) {}

AFXDownloaderWorkflow::~AFXDownloaderWorkflow() {
    if (downloadSession_ && !stopped_) downloadSession_->invalidateAndCancel();
}

pf::Ref<AFXDownloaderWorkflow> AFXDownloaderWorkflow::self() {
    return std::static_pointer_cast<AFXDownloaderWorkflow>(shared_from_this());
}

std::string AFXDownloaderWorkflow::downloadHost() {
    const char* variable = std::getenv("QUORIX_DOWNLOAD_HOST");
    std::string host = variable && *variable ? variable : QX_DOWNLOAD_HOST;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

pf::URL AFXDownloaderWorkflow::archiveURL() {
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

std::shared_ptr<AFXDownloaderDelegate> AFXDownloaderWorkflow::liveDelegate() const {
    {
        std::lock_guard lock(mutex_);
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
        if (task_ && task_->state() == pf::URLSessionTask::State::Running) return;
        silentResumeAttempt_ = 0;
        progress_ = 0;
        const pf::URL url = archiveURL();
        if (!url.isValid()) {
            KT_LOG_ERROR("The download host %@ gives no valid archive URL", downloadHost());
        }
        const pf::URLRequest request(url, pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
        task_ = downloadSession_->downloadTaskWithRequest(request);
        task = task_;
    }
    KT_LOG_INFO("Downloading %@", task->originalRequest().url());
    task->resume();
}

void AFXDownloaderWorkflow::suspend() {
    pf::Ref<pf::DownloadTask> task;
    {
        std::lock_guard lock(mutex_);
        resumeData_ = {};
        task = task_;
    }
    if (!task) return;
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
        task_ = downloadSession_->downloadTaskWithResumeData(resumeData_);
        task = task_;
    }
    task->resume();
}

void AFXDownloaderWorkflow::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    downloadSession_->invalidateAndCancel();
}

void AFXDownloaderWorkflow::waitUntilIdle() const {
    if (privateQueue_->isCurrent()) return;
    privateQueue_->sync([] {});
}

// --- Session callbacks (private queue) -------------------------------------------------

void AFXDownloaderWorkflow::downloadTaskDidWriteData(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::DownloadTask>& task,
                                                     std::int64_t, std::int64_t totalBytesWritten,
                                                     std::int64_t totalBytesExpectedToWrite) {
    bool started = false;
    double progress = 0;
    {
        std::lock_guard lock(mutex_);
        if (task != task_) return;  // a task suspend() replaced
        started = progress_ == 0;
        silentResumeAttempt_ = 0;
        progress_ = totalBytesExpectedToWrite > 0
                        ? static_cast<double>(totalBytesWritten) / static_cast<double>(totalBytesExpectedToWrite)
                        : 0;
        progress = progress_;
    }
    const auto delegate = liveDelegate();
    if (!delegate) return;
    if (started) delegate->downloaderDidStarted(self());
    delegate->downloaderDidUpdateDownloadingProgress(self(), progress);
}

void AFXDownloaderWorkflow::taskDidCompleteWithError(const pf::Ref<pf::URLSession>&, const pf::Ref<pf::URLSessionTask>& task,
                                                     const pf::Ref<pf::Error>& error) {
    if (!error || pf::isURLError(error, pf::URLErrorCode::Cancelled)) return;
    bool resumeSilently = false;
    {
        std::lock_guard lock(mutex_);
        if (task != task_) return;
        const pf::Data data = pf::resumeDataOfError(error);
        if (!data.empty() && silentResumeAttempt_ < kMaximumSilentResumeAttempts) {
            ++silentResumeAttempt_;
            resumeData_ = data;
            resumeSilently = true;
        }
    }
    if (resumeSilently) {
        KT_LOG_INFO("The download broke (%@); resuming (attempt %u)", error->localizedDescription(), silentResumeAttempt());
        resume();
        return;
    }
    KT_LOG_ERROR("The download failed: %@", error);
    if (const auto delegate = liveDelegate()) delegate->downloaderDidFailWithError(self(), error);
}

void AFXDownloaderWorkflow::downloadTaskDidFinishDownloadingToURL(const pf::Ref<pf::URLSession>&,
                                                                  const pf::Ref<pf::DownloadTask>& task,
                                                                  const pf::URL& location) {
    auto delegate = liveDelegate();
    if (!delegate) return;
    if (!location.isValid()) {
        delegate->downloaderDidFailWithError(self(), nullptr);
        return;
    }
    // An error page is not the archive: say what the server answered instead of trying to
    // unpack it.
    if (const auto response = task->response(); response && (response->statusCode() < 200 || response->statusCode() > 299)) {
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

    delegate->downloaderDidFinishDownloadingToURL(self(), location);

    // Unpacked before this call returns, while the session still keeps the file.
    std::optional<pf::URL> result;
    pf::Ref<pf::Error> error;
    KTUnarchiver::unpackArchiveAtURL(location, pf::URL::fileURLWithPath(destinationFolder(), true), false, nullptr,
                                     [&](const std::optional<pf::URL>& resultURL, const pf::Ref<pf::Error>& unpackError) {
                                         result = resultURL;
                                         error = unpackError;
                                     });
    delegate = liveDelegate();
    if (!delegate) return;
    if (!error && result) {
        const pf::URL application = result->byAppendingPathComponent(kApplicationName, true);
        if (pf::FileManager::fileExists(application.path())) {
            delegate->downloaderDidFinishUnarchivingToURL(self(), application);
            return;
        }
        KT_LOG_ERROR("The archive held no %@", kApplicationName);
    }
    delegate->downloaderDidFailWithError(self(), error);
}
