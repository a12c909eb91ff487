/*
 * Turns deliveries of one signal into DispatchSource events with additive merging, so data()
 * counts deliveries since the handler last ran. create() checks that the signal can be blocked,
 * blocks it in the calling thread and builds the source. SourceManager calls back on each delivery
 * once resume() starts watching.
 */
#include "Platform/Dispatch/DispatchSignalSource.h"

#include "Platform/Foundation/Assert.h"

#include <pthread.h>
#include <signal.h>

#include <string>

namespace pf {

std::shared_ptr<DispatchSignalSource> DispatchSignalSource::create(int signo,
                                                                   DispatchQueueRef queue) {
    // SIGKILL and SIGSTOP cannot be blocked. Zero, negative numbers and numbers past SIGRTMAX are
    // not signals.
    if (signo <= 0 || signo > SIGRTMAX || signo == SIGKILL || signo == SIGSTOP) {
        PF_FATAL("Invalid parameter not satisfying: signal " + std::to_string(signo) +
                 " can be blocked");
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    // This changes only the calling thread's mask and is never undone.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return std::shared_ptr<DispatchSignalSource>(new DispatchSignalSource(signo, std::move(queue)));
}

DispatchSignalSource::DispatchSignalSource(int signo, DispatchQueueRef queue)
    : DispatchSource(std::move(queue), Merge::add), signo_(signo) {}

DispatchSignalSource::~DispatchSignalSource() {
    if (registration_ != 0) {
        SourceManager::shared().removeSignal(registration_);
    }
}

void DispatchSignalSource::startWatchingLocked() {
    // Each callback adds 1. While the source is suspended these accumulate, so three deliveries
    // give a data() of 3.
    registration_ = SourceManager::shared().addSignal(signo_, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            static_cast<DispatchSignalSource&>(*self).mergeEvent(1);
        }
    });
}

void DispatchSignalSource::stopWatchingLocked() {
    if (registration_ != 0) {
        SourceManager::shared().removeSignal(registration_);
        registration_ = 0;
    }
}

}  // namespace pf
