#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Net/DataTask.h"
#include "Platform/Net/DownloadTask.h"
#include "Platform/Net/URLSessionConfiguration.h"
#include "Platform/Net/URLSessionDelegate.h"

namespace pf {

class URLSessionEngine;

// Loads URLs over HTTP(S) with libcurl. Each session has one network thread (started
// with its first task) that runs every transfer of the session on libcurl's multi
// interface, with the session's own connection pool; delegate calls and completion
// handlers run on the delegate queue, one at a time in the order they happened.
//
// Time-outs are idle time-outs: a task fails with -1001 once no byte has moved for the
// request's time-out (the configuration's when the request has none), however long the
// whole transfer takes. TLS peers are always verified (see URLSessionConfiguration for
// extra trusted authorities). Redirects are followed (up to 16, HTTP and HTTPS only).
//
// Downloads write into a fresh file in the configuration's download folder, through a
// small buffer. A download that resumes asks for the rest with a Range request guarded by
// If-Range with the validator of the bytes it has; a server that answers with the whole
// body (the file changed, or it ignores ranges) makes the download start again from zero
// in the same file, so the result is always one representation, byte for byte.
//
// Thread rule: thread-safe. The session lives while anyone holds it or any of its tasks
// runs; the delegate is held weakly, and dropped after invalidation.
class URLSession : public Object {
    PF_DECLARE_CLASS(URLSession)

public:
    // `delegateQueue` none: a serial queue of the session's own. A concurrent queue is
    // used through a serial queue targeting it, so calls never overlap.
    static Ref<URLSession> make(URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration(),
                                WeakRef<URLSessionDelegate> delegate = {}, DispatchQueueRef delegateQueue = nullptr);
    // A process-wide session with the default configuration and no delegate.
    static const Ref<URLSession>& shared();
    ~URLSession() override;

    // Every task is created suspended. Creating one after invalidation is a programming
    // error.
    Ref<DownloadTask> downloadTaskWithURL(const URL& url);
    Ref<DownloadTask> downloadTaskWithRequest(const URLRequest& request);
    // Resume data that cannot be read gives a task that completes with
    // URLErrorCode::CannotResumeDownload once resumed.
    Ref<DownloadTask> downloadTaskWithResumeData(const Data& resumeData);
    Ref<DataTask> dataTaskWithURL(const URL& url, DataTaskCompletion completion = {});
    Ref<DataTask> dataTaskWithRequest(const URLRequest& request, DataTaskCompletion completion = {});

    // No new tasks; once every task has completed the delegate hears
    // sessionDidBecomeInvalidWithError and the session lets go of it.
    void finishTasksAndInvalidate();
    // The same, cancelling every task first.
    void invalidateAndCancel();
    // The tasks that have not completed yet.
    std::vector<Ref<URLSessionTask>> allTasks() const;

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const DispatchQueueRef& delegateQueue() const { return delegateQueue_; }
    std::shared_ptr<URLSessionDelegate> delegate() const;
    // The folder downloads are written to (made when the first download starts).
    const std::string& downloadDirectory() const { return downloadDirectory_; }

private:
    friend class URLSessionTask;
    friend class DownloadTask;
    friend class URLTransfer;
    URLSession() = default;

    URLSessionEngine& engine() const { return *engine_; }
    std::uint64_t registerTask(const Ref<URLSessionTask>& task);
    void checkValid() const;
    // Delegate queue: a task has completed.
    void taskDidComplete(const Ref<URLSessionTask>& task);
    // Any thread: a task that never completed was destroyed (it never ran).
    void taskWentAway(std::uint64_t identifier);
    void becomeInvalid();

    URLSessionConfiguration configuration_;
    std::string downloadDirectory_;
    DispatchQueueRef delegateQueue_;
    std::shared_ptr<URLSessionEngine> engine_;

    mutable std::mutex mutex_;
    WeakRef<URLSessionDelegate> delegate_;
    std::map<std::uint64_t, WeakRef<URLSessionTask>> tasks_;  // not yet completed
    bool invalidating_ = false;
    bool invalidated_ = false;
};

}  // namespace pf
