/*
 * Creates sessions and their tasks, and tracks the tasks until the session can invalidate. make
 * sets the configuration, download folder, delegate and a serial delegate queue, then creates the
 * engine. Each task factory checks that the session is not invalidating, draws a process-wide
 * identifier and records the task weakly in tasks_ under mutex_. Invalidation has two steps:
 * invalidating_ blocks new tasks, and once tasks_ is empty becomeInvalid sets invalidated_ once,
 * then on the delegate queue tells the delegate with a null error, drops the delegate and shuts
 * down the engine.
 */
#include "Platform/Net/URLSession.h"

#include <atomic>

#include "Platform/Foundation/Assert.h"
#include "Platform/Net/URLSessionEngine.h"
#include "Platform/System/SearchPaths.h"

namespace pf {

namespace {

// Task identifiers are unique in the whole process, not only in their session.
std::atomic<std::uint64_t> nextTaskIdentifier{1};

}  // namespace

PF_DEFINE_CLASS(URLSession, Object)

Ref<URLSession> URLSession::make(URLSessionConfiguration configuration, WeakRef<URLSessionDelegate> delegate,
                                 DispatchQueueRef delegateQueue) {
    auto session = ObjectAccess::make<URLSession>();
    session->configuration_ = std::move(configuration);
    // With no configured folder, downloads go to quorix-downloads under the user's Caches
    // directory.
    session->downloadDirectory_ = session->configuration_.downloadDirectory.empty()
                                      ? searchPath(SearchPathDirectory::Caches, UserDomainMask) + "/quorix-downloads"
                                      : session->configuration_.downloadDirectory;
    session->delegate_ = std::move(delegate);
    // No queue gets a fresh utility serial queue, a concurrent queue is wrapped in a new serial
    // queue built on it with its QoS, and a serial queue is used as given, so delegate calls never
    // run in parallel.
    if (!delegateQueue) {
        session->delegateQueue_ = DispatchQueue::makeSerial("url-session-delegate", DispatchQoS::utility);
    } else if (delegateQueue->isConcurrent()) {
        session->delegateQueue_ = DispatchQueue::makeSerial("url-session-delegate", delegateQueue->qos(), delegateQueue);
    } else {
        session->delegateQueue_ = std::move(delegateQueue);
    }
    session->engine_ = URLSessionEngine::make(session->configuration_);
    return session;
}

const Ref<URLSession>& URLSession::shared() {
    // Never destroyed; its network thread stops when the process exits.
    static const Ref<URLSession>* session = new Ref<URLSession>(make());
    return *session;
}

URLSession::~URLSession() {
    if (engine_) engine_->shutdown();
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void URLSession::checkValid() const {
    std::lock_guard lock(mutex_);
    // Creating a task after finishTasksAndInvalidate or invalidateAndCancel is fatal rather than a
    // returned failure.
    if (invalidating_) PF_FATAL("A task was created in a URL session that has been invalidated");
}

std::uint64_t URLSession::registerTask(const Ref<URLSessionTask>& task) {
    std::lock_guard lock(mutex_);
    tasks_.emplace(task->taskIdentifier(), task);
    return task->taskIdentifier();
}

Ref<DownloadTask> URLSession::downloadTaskWithURL(const URL& url) {
    return downloadTaskWithRequest(URLRequest(url));
}

Ref<DownloadTask> URLSession::downloadTaskWithRequest(const URLRequest& request) {
    checkValid();
    // Relaxed ordering is enough because only the uniqueness of the number matters.
    const std::uint64_t identifier = nextTaskIdentifier.fetch_add(1, std::memory_order_relaxed);
    auto self = std::static_pointer_cast<URLSession>(shared_from_this());
    Ref<DownloadTask> task = ObjectAccess::make<DownloadTask>(self, identifier, request);
    registerTask(task);
    return task;
}

Ref<DownloadTask> URLSession::downloadTaskWithResumeData(const Data& resumeData) {
    Ref<Error> error;
    std::optional<ResumeData> decoded = ResumeData::decode(resumeData, &error);
    // Undecodable resume data still yields a task, built from an empty request, with resumeFrom_
    // empty and the decode error kept in resumeError_.
    Ref<DownloadTask> task = downloadTaskWithRequest(decoded ? decoded->request : URLRequest());
    task->resumeFrom_ = std::move(decoded);
    task->resumeError_ = std::move(error);
    return task;
}

Ref<DataTask> URLSession::dataTaskWithURL(const URL& url, DataTaskCompletion completion) {
    return dataTaskWithRequest(URLRequest(url), std::move(completion));
}

Ref<DataTask> URLSession::dataTaskWithRequest(const URLRequest& request, DataTaskCompletion completion) {
    checkValid();
    const std::uint64_t identifier = nextTaskIdentifier.fetch_add(1, std::memory_order_relaxed);
    auto self = std::static_pointer_cast<URLSession>(shared_from_this());
    Ref<DataTask> task = ObjectAccess::make<DataTask>(self, identifier, request, std::move(completion));
    registerTask(task);
    return task;
}

std::vector<Ref<URLSessionTask>> URLSession::allTasks() const {
    std::lock_guard lock(mutex_);
    std::vector<Ref<URLSessionTask>> result;
    // Entries whose task is gone are skipped, not removed; the caller gets strong references.
    for (const auto& [identifier, weak] : tasks_) {
        if (auto task = weak.lock()) result.push_back(std::move(task));
    }
    return result;
}

void URLSession::finishTasksAndInvalidate() {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        // A second call returns at once, so this path schedules invalidation at most once.
        if (invalidating_) return;
        invalidating_ = true;
        // Expired entries are dropped first so destroyed tasks do not hold the session open: with
        // one live and one expired task, invalidation waits only for the live one.
        std::erase_if(tasks_, [](const auto& entry) { return entry.second.expired(); });
        now = tasks_.empty();
    }
    if (now) becomeInvalid();
}

void URLSession::invalidateAndCancel() {
    // Strong references to the live tasks are taken before invalidating, so each of them is still
    // cancelled after new tasks are blocked.
    const std::vector<Ref<URLSessionTask>> tasks = allTasks();
    finishTasksAndInvalidate();
    for (const Ref<URLSessionTask>& task : tasks) task->cancel();
}

void URLSession::taskDidComplete(const Ref<URLSessionTask>& task) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(task->taskIdentifier());
        // True only while invalidating, not yet invalidated, with no tasks left: after
        // finishTasksAndInvalidate with two tasks, the second completion triggers it.
        now = invalidating_ && !invalidated_ && tasks_.empty();
    }
    if (now) becomeInvalid();
}

void URLSession::taskWentAway(std::uint64_t identifier) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.erase(identifier);
        now = invalidating_ && !invalidated_ && tasks_.empty();
    }
    if (now) becomeInvalid();
}

void URLSession::becomeInvalid() {
    {
        std::lock_guard lock(mutex_);
        // The flag stops a second invalidation when both finishTasksAndInvalidate and a last task
        // removal reach here.
        if (invalidated_) return;
        invalidated_ = true;
    }
    auto self = std::static_pointer_cast<URLSession>(shared_from_this());
    delegateQueue_->async([self] {
        std::shared_ptr<URLSessionDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_.lock();
            // The delegate is cleared under the lock so delegate() returns null from now on, while
            // the callback itself runs outside the lock.
            self->delegate_.reset();
        }
        if (delegate) delegate->sessionDidBecomeInvalidWithError(self, nullptr);
        self->engine_->shutdown();
    });
}

}  // namespace pf
