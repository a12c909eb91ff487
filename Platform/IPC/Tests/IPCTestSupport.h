#pragma once

// What the IPC tests share: a sandbox (its own runtime folder), the test service and a
// small recorder for the outcomes of asynchronous calls.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Foundation/Error.h"
#include "Platform/IPC/IPCError.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/Tests/TestService.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {

using namespace std::chrono_literals;

inline DispatchTime patience() {
    return dispatchTimeAfter(60s);
}

inline std::string describe(const Ref<Error>& error) {
    return error ? error->description() : "(no error)";
}

inline std::int64_t codeOf(const Ref<Error>& error) {
    return error && error->domain() == kIPCErrorDomain ? error->code() : -1;
}

inline std::int64_t code(IPCErrorCode value) {
    return static_cast<std::int64_t>(value);
}

// The descriptors this process holds open now.
inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count - 1;  // the iterator's own
}

// Collects how asynchronous calls ended: replies and errors, in arrival order. The handlers
// share the recorder's state, so one that runs late never touches a recorder that is gone.
class CallRecorder {
public:
    RemoteProxy::ReplyHandler replyHandler() {
        return [state = state_](Array reply) {
            std::lock_guard lock(state->mutex);
            state->replies.push_back(std::move(reply));
            state->ended.signal();
        };
    }
    RemoteProxy::ErrorHandler errorHandler() {
        return [state = state_](Ref<Error> error) {
            std::lock_guard lock(state->mutex);
            state->errors.push_back(std::move(error));
            state->ended.signal();
        };
    }
    // Waits for `count` more outcomes; false when they did not come.
    bool wait(int count = 1) {
        for (int i = 0; i < count; ++i) {
            if (!state_->ended.wait(patience())) return false;
        }
        return true;
    }
    std::vector<Array> replies() {
        std::lock_guard lock(state_->mutex);
        return state_->replies;
    }
    std::vector<Ref<Error>> errors() {
        std::lock_guard lock(state_->mutex);
        return state_->errors;
    }

private:
    struct State {
        std::mutex mutex;
        DispatchSemaphore ended;
        std::vector<Array> replies;
        std::vector<Ref<Error>> errors;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Counts how often a handler ran and lets a test wait for it; handlers hold a copy.
class HandlerCount {
public:
    std::function<void()> handler() const {
        return [state = state_] {
            state->count.fetch_add(1);
            state->ran.signal();
        };
    }
    bool wait() const { return state_->ran.wait(patience()); }
    int count() const { return state_->count.load(); }

private:
    struct State {
        std::atomic<int> count{0};
        DispatchSemaphore ran;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A sandboxed test with the test service listening in this process under serviceName.
class ServiceTest : public SandboxedTest {
protected:
    void startService(const std::string& name, Connection::Options options = {}) {
        Ref<Error> error;
        listener = Listener::makeWithServiceName(name, &error, options);
        ASSERT_TRUE(listener) << describe(error);
        listener->setDelegate(delegate);
        listener->resume();
    }
    Ref<Connection> connect(const std::string& name, Connection::Options options = {}) {
        auto connection = Connection::makeWithServiceName(name, options);
        connection->setRemoteInterface(testServiceInterface());
        connection->resume();
        connections.push_back(connection);
        return connection;
    }
    void TearDown() override {
        for (auto& connection : connections) connection->invalidate();
        if (listener) listener->invalidate();
    }

    std::shared_ptr<TestServiceDelegate> delegate = std::make_shared<TestServiceDelegate>();
    Ref<Listener> listener;
    std::vector<Ref<Connection>> connections;
};

}  // namespace pf::test
