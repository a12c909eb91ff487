/*
 * RuntimeSandbox swaps an environment variable for as long as it lives. ResultRecorder turns
 * response callbacks into semaphore signals that a test thread can wait on.
 * RecordingClientDelegate answers the client adaptor with fixed or test-set choices and counts
 * connections. Their state is written from adaptor threads and read from the test thread, which is
 * why they use atomics and mutexes.
 */
#pragma once

// What the messaging tests share: a runtime folder of their own, a recorder of request
// outcomes and a client-adaptor delegate that counts what it hears.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessClientAdaptorDelegate.h"

namespace afx::test {

// Points QUORIX_RUNTIME_DIR at a new private folder while it lives.
class RuntimeSandbox {
public:
    // mkdtemp replaces the XXXXXX in place, so pattern has to be a writable buffer. The variable
    // points at a "run" subfolder inside the new folder, which this class does not create.
    RuntimeSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-interprocess-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        // The previous value is kept so it can be restored; a variable that was unset and one that
        // was empty both end up unset.
        const char* previous = ::getenv("QUORIX_RUNTIME_DIR");
        if (previous) previous_ = previous;
        ::setenv("QUORIX_RUNTIME_DIR", (path_ + "/run").c_str(), 1);
    }
    ~RuntimeSandbox() {
        if (previous_.empty())
            ::unsetenv("QUORIX_RUNTIME_DIR");
        else
            ::setenv("QUORIX_RUNTIME_DIR", previous_.c_str(), 1);
        std::error_code ignored;
        // The error_code overload is used so the destructor never throws.
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted because two copies would each restore the variable and remove the same
    // folder.
    RuntimeSandbox(const RuntimeSandbox&) = delete;
    RuntimeSandbox& operator=(const RuntimeSandbox&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Collects request outcomes; handlers share its state, so a late one never outlives it.
class ResultRecorder {
public:
    AFXInterprocessRequest::ResponseHandler handler() {
        // The handler holds its own shared_ptr to State, so an answer that arrives after the
        // recorder is gone still writes to live state.
        return [state = state_](const AFXInterprocessRequest::Result& result) {
            {
                std::lock_guard lock(state->mutex);
                state->results.push_back(result);
            }
            // Each outcome signals once, so wait(count) uses up exactly count outcomes, and an
            // extra one stays counted for the next wait.
            state->ended.signal();
        };
    }
    // Waits for `count` more outcomes, at most `limit` each.
    bool wait(int count = 1, pf::DispatchDuration limit = std::chrono::seconds(60)) {
        // The limit applies to each outcome, so wait(3) with the 60-second default may take up to
        // 180 seconds.
        for (int i = 0; i < count; ++i)
            if (!state_->ended.wait(pf::dispatchTimeAfter(limit)))
                return false;
        return true;
    }
    std::vector<AFXInterprocessRequest::Result> results() {
        std::lock_guard lock(state_->mutex);
        // Returns a copy taken under the lock, so callers never read while a handler is appending.
        return state_->results;
    }

private:
    struct State {
        std::mutex mutex;
        pf::DispatchSemaphore ended;
        std::vector<AFXInterprocessRequest::Result> results;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class RecordingClientDelegate : public AFXRegularInterprocessClientAdaptorDelegate {
public:
    void regularInterprocessClientAdaptorHandleSystemIntegrityViolation(AFXRegularInterprocessClientAdaptor&,
                                                                         std::function<void(bool)> callback) override {
        // Always declines the integrity-violation prompt.
        callback(false);
    }
    void didEstablishConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor&,
                                                                  const pf::UUID&) override {
        ++established;
    }
    void didLooseConnectionOfRegularInterprocessClientAdaptor(AFXRegularInterprocessClientAdaptor&,
                                                              const pf::UUID&) override {
        ++lost;
    }
    void regularInterprocessClientAdaptorPrepareForTermination(AFXRegularInterprocessClientAdaptor&,
                                                               std::function<void(bool)> callback) override {
        if (hangsOnTermination) {
            std::lock_guard lock(mutex_);
            // Stored callbacks are never called, so the adaptor's termination request stays
            // unanswered for as long as the test runs.
            unanswered_.push_back(std::move(callback));  // answered by nobody while the test runs
            return;
        }
        // The flag is read at call time, so a test can change the answer between terminations.
        callback(agreesToTermination.load());
    }

    std::atomic<int> established{0};
    std::atomic<int> lost{0};
    std::atomic<bool> agreesToTermination{true};
    std::atomic<bool> hangsOnTermination{false};

private:
    std::mutex mutex_;
    std::vector<std::function<void(bool)>> unanswered_;
};

}  // namespace afx::test
