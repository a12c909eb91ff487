#pragma once

#include "Platform/Dispatch/DispatchTime.h"

#include <atomic>
#include <functional>

namespace pf {

// Runs the main queue on the main thread. Command-line programs and daemons call run() (or
// runUntil() for a bounded wait); a foreign main loop watches wakeUpFileDescriptor() for
// readability and calls drainMainQueue() when it becomes readable.
//
// Thread rule: run, runUntil and drainMainQueue on the main thread only (the process's first
// thread); stop and wakeUp from any thread.
class RunLoop {
public:
    static RunLoop& main();
    static bool isMainThread();

    // Runs main-queue work until stop() is called; a stop() that came before run() ends the
    // next run at once.
    void run();
    // Runs main-queue work until `condition` holds, the deadline passes or stop() is called;
    // returns whether the condition held. The condition is checked after each drain, so it
    // should change on the main queue.
    bool runUntil(const std::function<bool()>& condition,
                  DispatchTime deadline = kDispatchTimeForever);
    void runUntil(DispatchTime deadline);
    void stop();

    // Readable while main-queue work waits (an eventfd).
    int wakeUpFileDescriptor() const { return eventFd_; }
    // Runs a bounded batch of waiting main-queue work; the descriptor stays readable when
    // more waits.
    void drainMainQueue();
    void wakeUp();

private:
    RunLoop();

    void clearWakeUp();
    void waitForWakeUp(DispatchTime deadline);

    const int eventFd_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace pf
