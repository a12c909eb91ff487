#pragma once

#include <functional>

namespace pf {

class DispatchQueue;

// One unit of queued work. `owner` is the queue whose bookkeeping surrounds `work` when it runs
// (marking the thread, barrier accounting, draining a serial queue); a job without owner is plain
// work of the queue that stores it. Jobs are values: a queue moves them, never shares them.
struct DispatchJob {
    std::function<void()> work;
    DispatchQueue* owner = nullptr;
    bool barrier = false;

    void run();
};

}  // namespace pf
