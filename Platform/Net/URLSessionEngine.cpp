#include "Platform/Net/URLSessionEngine.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "Platform/Dispatch/DispatchTime.h"
#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Net/TrustedCertificates.h"
#include "Platform/Net/URLError.h"
#include "Platform/Net/URLSessionTask.h"
#include "Platform/Net/URLTransfer.h"

namespace pf {

namespace {

// Every engine alive, so that process exit can stop their threads before OpenSSL's own
// exit handler frees what a running transfer may still use.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::set<std::weak_ptr<URLSessionEngine>, std::owner_less<>>& registry() {
    static auto* engines = new std::set<std::weak_ptr<URLSessionEngine>, std::owner_less<>>;
    return *engines;
}

// Engines torn down on other threads while the process exits. Teardowns hold the gate shared;
// the exit handler waits for those under way, and later ones leave their handles to the
// kernel instead of freeing them through an OpenSSL that may already be gone.
struct TeardownGate {
    std::shared_mutex mutex;
    bool processIsExiting = false;
};
TeardownGate& teardownGate() {
    static auto* gate = new TeardownGate;
    return *gate;
}

void stopEnginesAtExit() {
    std::vector<std::shared_ptr<URLSessionEngine>> engines;
    {
        std::lock_guard lock(registryMutex());
        for (const auto& weak : registry()) {
            if (auto engine = weak.lock()) engines.push_back(std::move(engine));
        }
    }
    for (const auto& engine : engines) engine->shutdown();
    engines.clear();
    std::unique_lock gate(teardownGate().mutex);
    teardownGate().processIsExiting = true;
}

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Registered after libcurl brought OpenSSL up, so it runs before OpenSSL's cleanup.
        std::atexit(stopEnginesAtExit);
    });
}

// Proxies never see loopback traffic; whatever no_proxy says is kept.
std::string noProxyList() {
    std::string list;
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            list = value;
            break;
        }
    }
    if (list == "*") return list;
    if (!list.empty()) list += ",";
    return list + "localhost,127.0.0.0/8,::1";
}

constexpr auto kLongestSleep = std::chrono::seconds(1);

// The engine whose loop the calling thread runs.
thread_local const URLSessionEngine* currentEngine = nullptr;

}  // namespace

std::shared_ptr<URLSessionEngine> URLSessionEngine::make(const URLSessionConfiguration& configuration) {
    initializeCurlOnce();
    std::shared_ptr<URLSessionEngine> engine(new URLSessionEngine(configuration));
    std::lock_guard lock(registryMutex());
    auto& engines = registry();
    std::erase_if(engines, [](const auto& weak) { return weak.expired(); });
    engines.insert(engine);
    return engine;
}

URLSessionEngine::URLSessionEngine(const URLSessionConfiguration& configuration)
    : multi_(curl_multi_init()),
      trusted_(TrustedCertificates::load(configuration.additionalCertificateAuthorityFiles)),
      noProxy_(noProxyList()) {
    PF_ASSERT(multi_ != nullptr);
}

URLSessionEngine::~URLSessionEngine() {
    std::shared_lock gate(teardownGate().mutex);
    if (teardownGate().processIsExiting) {
        abandonAtExit();
        return;
    }
    shutdown();
    // The thread holds the engine while it runs, so the last reference goes either on the
    // thread itself, as it ends, or after it has ended.
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    transfers_.clear();
    commands_.clear();
    curl_multi_cleanup(multi_);
    trusted_.reset();  // inside the gate, like every other release that may reach OpenSSL
}

void URLSessionEngine::abandonAtExit() {
    // The thread holds the engine while it runs: it has ended, or it is the calling thread.
    if (thread_.joinable()) thread_.detach();
    std::lock_guard lock(registryMutex());
    // Kept reachable, so that leak checks at exit do not count them.
    static auto* abandoned = new std::vector<const void*>;
    abandoned->push_back(new std::shared_ptr<const TrustedCertificates>(std::move(trusted_)));
    for (auto& entry : transfers_) abandoned->push_back(entry.second.release());
    abandoned->push_back(new std::vector<std::function<void()>>(std::move(commands_)));
    abandoned->push_back(multi_);
}

void URLSessionEngine::post(std::function<void()> command) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands_.push_back(std::move(command));
        if (!started_) {
            started_ = true;
            // The thread keeps the engine alive until it has left its loop.
            thread_ = std::thread([self = shared_from_this()] { self->run(); });
        }
    }
    curl_multi_wakeup(multi_);
}

void URLSessionEngine::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    // On the thread itself (its last task let go of the session): the loop ends by itself.
    if (currentEngine == this) return;
    std::lock_guard joinLock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

void URLSessionEngine::failUnstarted(const Ref<URLSessionTask>& task, std::exception_ptr exception) noexcept {
    try {
        std::string reason = "The transfer could not start";
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& caught) {
            reason += std::string(": ") + caught.what();
        } catch (...) {
        }
        URLTransfer::completeUnstarted(task, urlError(URLErrorCode::Unknown, task->originalRequest().url(),
                                                      Error::make("pf.URLTransfer", -1, std::move(reason))),
                                       nullptr);
    } catch (...) {
        PF_LOG_ERROR("A URL task ended without its completion: it could not start");
    }
}

// Runs one step of a transfer: an exception that escapes it (memory ran out, say) fails
// that transfer alone.
template <typename Step>
void URLSessionEngine::guarded(URLTransfer& transfer, Step&& step) noexcept {
    try {
        step();
    } catch (...) {
        transfer.failAfterException(std::current_exception());
    }
}

void URLSessionEngine::resumeTask(Ref<URLSessionTask> task) {
    post([this, task = std::move(task)] {
        if (task->networkDone_) return;
        const auto found = transfers_.find(task.get());
        if (found != transfers_.end()) {
            URLTransfer& transfer = *found->second;
            guarded(transfer, [&] { transfer.resume(); });
            return;
        }
        std::unique_ptr<URLTransfer> transfer;
        try {
            transfer = std::make_unique<URLTransfer>(*this, task);
        } catch (...) {
            failUnstarted(task, std::current_exception());
            return;
        }
        URLTransfer* started = transfer.get();
        transfers_.emplace(task.get(), std::move(transfer));
        guarded(*started, [&] { started->start(); });
    });
}

void URLSessionEngine::suspendTask(Ref<URLSessionTask> task) {
    post([this, task = std::move(task)] {
        const auto found = transfers_.find(task.get());
        if (found != transfers_.end()) {
            URLTransfer& transfer = *found->second;
            guarded(transfer, [&] { transfer.suspend(); });
        }
    });
}

void URLSessionEngine::cancelTask(Ref<URLSessionTask> task, ResumeDataHandler handler) {
    post([this, task = std::move(task), handler = std::move(handler)]() mutable {
        if (task->networkDone_) {
            if (handler) URLTransfer::deliverResumeData(task, std::move(handler), Data());
            return;
        }
        const auto found = transfers_.find(task.get());
        if (found != transfers_.end()) {
            URLTransfer& transfer = *found->second;
            guarded(transfer, [&] { transfer.cancel(std::move(handler)); });
        } else {
            // Cancelled before it ever ran.
            URLTransfer::completeUnstarted(task, urlError(URLErrorCode::Cancelled, task->originalRequest().url()),
                                           std::move(handler));
        }
    });
}

void URLSessionEngine::reap() {
    std::erase_if(transfers_, [](const auto& entry) { return entry.second->finished(); });
}

void URLSessionEngine::run() {
    currentEngine = this;
    for (;;) {
        std::vector<std::function<void()>> commands;
        bool stop = false;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
            stop = stopping_;
        }
        for (auto& command : commands) {
            // Commands catch what their transfers throw; anything else is dropped here so
            // the thread, and every other transfer, carries on.
            try {
                command();
            } catch (const std::exception& exception) {
                PF_LOG_ERROR("A URL session command failed: %s", exception.what());
            } catch (...) {
                PF_LOG_ERROR("A URL session command failed");
            }
        }
        commands.clear();
        reap();
        if (stop) break;

        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // The message dies with its handle: copy what is needed first.
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            char* privateData = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
            if (privateData) {
                auto* transfer = reinterpret_cast<URLTransfer*>(privateData);
                guarded(*transfer, [&] { transfer->curlDone(result); });
            }
        }

        const DispatchTime now = dispatchTimeNow();
        DispatchTime next = now + kLongestSleep;
        for (auto& entry : transfers_) {
            URLTransfer& transfer = *entry.second;
            guarded(transfer, [&] { transfer.tick(now, next); });
        }
        reap();

        long curlTimeout = -1;
        curl_multi_timeout(multi_, &curlTimeout);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - dispatchTimeNow()).count();
        if (curlTimeout >= 0) wait = std::min<long long>(wait, curlTimeout);
        if (wait > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    // Shut down with transfers left: the process is ending or the session went away
    // abruptly. Nothing more is reported.
    transfers_.clear();
}

}  // namespace pf
