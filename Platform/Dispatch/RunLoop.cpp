/*
 * Keeps an eventfd that any thread makes readable by adding to its counter. The main thread reads
 * the counter back to zero, drains at most 256 main-queue items, and then polls the descriptor
 * until the next wake-up, the deadline or a stop. Clearing before draining means a wake-up that
 * arrives during the drain leaves the descriptor readable, so the next poll returns at once.
 */
#include "Platform/Dispatch/RunLoop.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainDispatchQueue.h"
#include "Platform/Foundation/Assert.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace pf {

namespace {

constexpr std::size_t kItemsPerDrain = 256;

int makeEventFd() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        PF_FATAL("Cannot create the run loop's eventfd (errno " + std::to_string(errno) + ")");
    }
    return fd;
}

MainDispatchQueue& mainQueue() {
    return static_cast<MainDispatchQueue&>(*DispatchQueue::main());
}

}  // namespace

RunLoop::RunLoop() : eventFd_(makeEventFd()) {}

RunLoop& RunLoop::main() {
    static RunLoop* const loop = new RunLoop();  // never destroyed, like the main queue
    return *loop;
}

bool RunLoop::isMainThread() {
    // The process's first thread has a thread id equal to the process id; the answer is computed
    // once per thread.
    static thread_local const bool isMain = gettid() == getpid();
    return isMain;
}

void RunLoop::run() {
    for (;;) {
        drainMainQueue();
        // exchange clears the flag, so one stop ends exactly one run, including a stop made before
        // run() began.
        if (stopRequested_.exchange(false)) {
            return;
        }
        waitForWakeUp(kDispatchTimeForever);
    }
}

bool RunLoop::runUntil(const std::function<bool()>& condition, DispatchTime deadline) {
    for (;;) {
        drainMainQueue();
        if (condition()) {
            return true;
        }
        // The condition is checked first, so a condition made true by the last drain wins over a
        // stop or a deadline that arrived meanwhile.
        if (stopRequested_.exchange(false) || dispatchTimeNow() >= deadline) {
            return false;
        }
        waitForWakeUp(deadline);
    }
}

void RunLoop::runUntil(DispatchTime deadline) {
    runUntil([] { return false; }, deadline);
}

void RunLoop::stop() {
    stopRequested_.store(true);
    wakeUp();
}

void RunLoop::drainMainQueue() {
    clearWakeUp();
    mainQueue().drainOnMainThread(kItemsPerDrain);
}

void RunLoop::wakeUp() {
    const std::uint64_t one = 1;
    // Only a full counter (never reached) can fail; the descriptor is readable then anyway.
    [[maybe_unused]] const ssize_t written = write(eventFd_, &one, sizeof one);
}

void RunLoop::clearWakeUp() {
    std::uint64_t count = 0;
    // The nonblocking read resets the counter; when it is already zero the read fails, which
    // leaves nothing to clear.
    [[maybe_unused]] const ssize_t got = read(eventFd_, &count, sizeof count);
}

void RunLoop::waitForWakeUp(DispatchTime deadline) {
    pollfd descriptor{eventFd_, POLLIN, 0};
    if (deadline == kDispatchTimeForever) {
        ppoll(&descriptor, 1, nullptr, nullptr);
        return;
    }
    // A deadline already past clamps to zero, so ppoll returns at once. The rest is split for
    // timespec: 1.5 s remaining gives 1 second plus the half second left over.
    const auto remaining = std::max(deadline - dispatchTimeNow(), DispatchDuration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>((remaining - seconds).count())};
    ppoll(&descriptor, 1, &timeout, nullptr);
}

}  // namespace pf
