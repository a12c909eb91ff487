/*
 * Connects a DispatchTimerSource to the shared SourceManager. schedule() stores the clamped
 * schedule under the state lock and, while watching, installLocked() replaces the manager timer
 * with a new one. The manager's callback holds only a weak reference and the generation current at
 * install time; fired() ignores a stale generation and otherwise merges the fire count into the
 * pending data. Starting and stopping watching install or remove the manager timer, and the
 * destructor removes any timer still registered.
 */
#include "Platform/Dispatch/DispatchTimerSource.h"

namespace pf {

std::shared_ptr<DispatchTimerSource> DispatchTimerSource::create(DispatchQueueRef queue) {
    return std::shared_ptr<DispatchTimerSource>(new DispatchTimerSource(std::move(queue)));
}

DispatchTimerSource::DispatchTimerSource(DispatchQueueRef queue)
    : DispatchSource(std::move(queue), Merge::add) {}

DispatchTimerSource::~DispatchTimerSource() {
    if (timer_ != 0) {
        SourceManager::shared().removeTimer(timer_);
    }
}

void DispatchTimerSource::schedule(DispatchTime start, DispatchDuration interval,
                                   DispatchDuration leeway) {
    auto lock = lockState();
    // A negative interval or leeway is clamped to zero, so a negative interval yields a one-shot
    // timer.
    schedule_ = SourceManager::TimerSchedule{start, std::max(interval, DispatchDuration::zero()),
                                             std::max(leeway, DispatchDuration::zero())};
    // Raising the generation makes fired() ignore a callback that is already on its way for the
    // old schedule.
    ++generation_;
    discardPendingLocked();
    if (watching_) {
        installLocked();
    }
}

void DispatchTimerSource::startWatchingLocked() {
    watching_ = true;
    installLocked();
}

void DispatchTimerSource::stopWatchingLocked() {
    watching_ = false;
    if (timer_ != 0) {
        SourceManager::shared().removeTimer(timer_);
        timer_ = 0;
    }
}

void DispatchTimerSource::installLocked() {
    SourceManager& manager = SourceManager::shared();
    if (timer_ != 0) {
        manager.removeTimer(timer_);
        timer_ = 0;
    }
    // A deadline of forever never fires, so no manager timer is kept for it.
    if (schedule_.deadline == kDispatchTimeForever) {
        return;
    }
    timer_ = manager.addTimer(
        schedule_, [weak = weak_from_this(), generation = generation_](std::uint64_t fires) {
            if (const auto self = weak.lock()) {
                static_cast<DispatchTimerSource&>(*self).fired(generation, fires);
            }
        });
}

void DispatchTimerSource::fired(std::uint64_t generation, std::uint64_t fires) {
    auto lock = lockState();
    if (generation != generation_) {
        return;
    }
    // Zero interval: the manager has already dropped this one-shot timer, so only the id is
    // cleared here.
    if (schedule_.interval == DispatchDuration::zero()) {
        timer_ = 0;  // the manager dropped the one-shot timer
    }
    mergeEventLocked(lock, fires);
}

}  // namespace pf
