#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace pf {

// Runs a piece of work once per DispatchOnce object; other callers wait until it has run.
// Calling perform() again from inside the work is a deadlock and stops the program. When the
// work throws, the next caller runs it again.
//
// Thread rule: thread-safe.
class DispatchOnce {
public:
    DispatchOnce() = default;
    DispatchOnce(const DispatchOnce&) = delete;
    DispatchOnce& operator=(const DispatchOnce&) = delete;

    void perform(const std::function<void()>& work);

private:
    enum State : int { notRun, running, done };

    void runAsOwner(const std::function<void()>& work);
    void waitForOwner();

    std::atomic<int> state_{notRun};
    std::atomic<std::thread::id> owner_{};
};

}  // namespace pf
