/*
 * Drains only on the main thread and, having no target, asks the main run loop to wake whenever
 * work waits.
 */
#include "Platform/Dispatch/MainDispatchQueue.h"

#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Foundation/Assert.h"

namespace pf {

MainDispatchQueue::MainDispatchQueue()
    : SerialDispatchQueue("pf.main-thread", DispatchQoS::userInteractive, nullptr,
                          true) {}

bool MainDispatchQueue::drainOnMainThread(std::size_t limit) {
    if (!RunLoop::isMainThread()) {
        PF_FATAL("The main queue can only be drained on the main thread");
    }
    // A drain that leaves items wakes the loop again, so each pass stays bounded and the rest runs
    // on the next pass.
    const bool remaining = drain(limit);
    if (remaining) {
        scheduleDrain();
    }
    return remaining;
}

void MainDispatchQueue::scheduleDrain() {
    RunLoop::main().wakeUp();
}

bool MainDispatchQueue::isBoundToCallingThread() const {
    return RunLoop::isMainThread();
}

}  // namespace pf
