#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Net/URLSessionConfiguration.h"

typedef void CURLM;

namespace pf {

class URLSessionTask;
class URLTransfer;
class TrustedCertificates;

// The network side of one URL session: a thread that runs every transfer of the session
// on one libcurl multi handle (and so one connection pool), sleeping in curl_multi_poll
// until a socket, a libcurl timer, an idle deadline or a command wakes it.
//
// Thread rule: resumeTask/suspendTask/cancelTask/shutdown may be called from any thread;
// they queue commands that the network thread runs in order. Everything else (the multi
// handle, the transfers) belongs to the network thread. The thread starts with the first
// command and ends at shutdown(); at process exit every engine still running is shut
// down before OpenSSL cleans up. No exception leaves the thread: one that escapes a
// transfer's step fails that transfer with an error.
class URLSessionEngine : public std::enable_shared_from_this<URLSessionEngine> {
public:
    using ResumeDataHandler = std::function<void(const Data&)>;

    static std::shared_ptr<URLSessionEngine> make(const URLSessionConfiguration& configuration);
    ~URLSessionEngine();
    URLSessionEngine(const URLSessionEngine&) = delete;
    URLSessionEngine& operator=(const URLSessionEngine&) = delete;

    void resumeTask(Ref<URLSessionTask> task);
    void suspendTask(Ref<URLSessionTask> task);
    // `handler` (may be empty) asks for resume data.
    void cancelTask(Ref<URLSessionTask> task, ResumeDataHandler handler);
    // Stops the thread, abandoning whatever is left; waits for it unless called on it.
    void shutdown();

    // Network thread.
    CURLM* multi() const { return multi_; }
    const TrustedCertificates* trustedCertificates() const { return trusted_.get(); }
    const std::string& noProxy() const { return noProxy_; }

private:
    explicit URLSessionEngine(const URLSessionConfiguration& configuration);
    void post(std::function<void()> command);
    void run();
    void reap();
    void abandonAtExit();
    void failUnstarted(const Ref<URLSessionTask>& task, std::exception_ptr exception) noexcept;
    template <typename Step>
    void guarded(URLTransfer& transfer, Step&& step) noexcept;

    CURLM* multi_ = nullptr;
    std::shared_ptr<const TrustedCertificates> trusted_;
    std::string noProxy_;

    std::mutex mutex_;
    std::vector<std::function<void()>> commands_;
    bool started_ = false;
    bool stopping_ = false;
    std::thread thread_;
    std::mutex joinMutex_;

    std::unordered_map<const URLSessionTask*, std::unique_ptr<URLTransfer>> transfers_;  // network thread
};

}  // namespace pf
