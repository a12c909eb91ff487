/*
 * Runs the scheduler's life on its private serial queue. make builds it under a shared_ptr and
 * starts it, and start subscribes to reachability and arms the first timer. Each tick then either
 * waits again, stops while unreachable, or runs the handler and rearms. Callbacks hold only a weak
 * pointer, so a released scheduler is neither kept alive nor called into. Public queries and the
 * test hook go through the queue synchronously.
 */
#include "Installer/UI/Onboarding/AFXScheduler.h"

#include <algorithm>
#include <utility>

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/Reachability/KTReachability.h"

std::shared_ptr<AFXScheduler> AFXScheduler::make(
    std::optional<Interval> automaticTriggeringThreshold,
    std::optional<Interval> minimalTriggeringThreshold, pf::Ref<KTReachability> reachability,
    std::function<void()> handler, Now now) {
    KT_PARAMETER_ASSERT(handler);
    // The shared_ptr must own the scheduler before start() runs, because start relies on
    // weak_from_this(), which is empty for an object not yet owned; this is why the constructor is
    // private. Without a given clock, the wall clock is used.
    std::shared_ptr<AFXScheduler> scheduler(new AFXScheduler(
        automaticTriggeringThreshold, minimalTriggeringThreshold, std::move(reachability),
        std::move(handler), now ? std::move(now) : Now([] { return Clock::now(); })));
    scheduler->start();
    return scheduler;
}

AFXScheduler::AFXScheduler(std::optional<Interval> automaticTriggeringThreshold,
                           std::optional<Interval> minimalTriggeringThreshold,
                           pf::Ref<KTReachability> reachability, std::function<void()> handler,
                           Now now)
    : automaticTriggeringThreshold_(automaticTriggeringThreshold),
      minimalTriggeringThreshold_(minimalTriggeringThreshold),
      reachability_(std::move(reachability)),
      handler_(std::move(handler)),
      now_(std::move(now)),
      queue_(KTBuildInternalDispatchQueue("refreshing-scheduler")) {}

AFXScheduler::~AFXScheduler() {
    if (reachability_ && reachabilityToken_)
        reachability_->unsubscribeForChangesWithToken(*reachabilityToken_);
    if (timer_)
        timer_->cancel();
}

void AFXScheduler::start() {
    const std::weak_ptr<AFXScheduler> weakSelf = weak_from_this();
    if (reachability_) {
        reachabilityToken_ =
            reachability_->subscribeForChangesWithBlock([weakSelf](KTReachabilityStatus) {
                // The first lock keeps the scheduler alive while its queue is reached; the second,
                // on the queue, skips the tick if the scheduler was released meanwhile.
                const auto self = weakSelf.lock();
                if (!self)
                    return;
                self->queue_->async([weakSelf] {
                    if (const auto self = weakSelf.lock())
                        self->timerFired();
                });
            });
    }
    // On the queue, but before the creator gets the scheduler: its first dates are those of
    // its creation.
    queue_->sync([this] {
        // Example: created at T with both thresholds at 10 s, the force and minimal dates become
        // T+10 s and the timer aims at T+10 s.
        computeDates();
        scheduleTimer(forceDate_);
        enabled_ = true;
    });
}

void AFXScheduler::computeDates() {
    const Date now = now_();
    forceDate_ = automaticTriggeringThreshold_
                     ? std::optional<Date>(now + *automaticTriggeringThreshold_)
                     : std::nullopt;
    minimalDate_ = minimalTriggeringThreshold_
                       ? std::optional<Date>(now + *minimalTriggeringThreshold_)
                       : std::nullopt;
}

pf::DispatchDuration AFXScheduler::leewayForDistance(pf::DispatchDuration distance) {
    const pf::DispatchDuration magnitude =
        distance < pf::DispatchDuration::zero() ? -distance : distance;
    // A fifth of the distance's magnitude, capped: 10 s or -10 s give 2 s, and one hour would give
    // 720 s, which is capped to 100 s.
    return std::min<pf::DispatchDuration>(std::chrono::seconds(100), magnitude / 5);
}

void AFXScheduler::scheduleTimer(std::optional<Date> date) {
    cancelTimer();
    if (!date)
        return;
    // A date already past gives a negative distance; the timer is then set for zero and fires at
    // once, while the leeway still uses the magnitude.
    const auto distance = std::chrono::duration_cast<pf::DispatchDuration>(*date - now_());
    timer_ = pf::DispatchTimerSource::create(queue_);
    const std::weak_ptr<AFXScheduler> weakSelf = weak_from_this();
    timer_->setEventHandler([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->timerFired();
    });
    timer_->schedule(pf::dispatchTimeAfter(std::max(distance, pf::DispatchDuration::zero())),
                     pf::DispatchDuration::zero(), leewayForDistance(distance));
    timer_->resume();
    // Recorded only once the timer is armed; with no date the method returns after cancelling and
    // leaves it empty.
    scheduledFireDate_ = date;
}

void AFXScheduler::cancelTimer() {
    if (timer_)
        timer_->cancel();
    timer_.reset();
    scheduledFireDate_.reset();
}

void AFXScheduler::timerFired() {
    if (!enabled_)
        return;
    scheduledFireDate_.reset();
    // Example: ticked at T+4 s with the minimal date at T+10 s, the timer is set again for T+10 s
    // (the later of the two dates) and the handler does not run.
    if (minimalDate_ && now_() < *minimalDate_) {
        // Too early for the clock the dates are on: wait for the later date again.
        scheduleTimer(forceDate_ ? std::max(*forceDate_, *minimalDate_) : *minimalDate_);
        return;
    }
    // While unreachable no timer is rearmed here; a later reachability change or re-enabling calls
    // back in.
    if (!isReachable())
        return;
    // The dates restart from this run, so the next run comes at least the minimal threshold later.
    computeDates();
    // Runs on the global utility queue, not the scheduler's queue, so the handler does not hold up
    // the scheduler's state.
    pf::DispatchQueue::global(pf::DispatchQoS::utility)->async(handler_);
    scheduleTimer(forceDate_);
}

bool AFXScheduler::isReachable() const {
    return !reachability_ || reachability_->status() != KTReachabilityStatusNotReachable;
}

void AFXScheduler::updateEnabled(bool enabled) {
    const std::weak_ptr<AFXScheduler> weakSelf = weak_from_this();
    // Applied asynchronously: the call returns before the change takes effect, and a later
    // synchronous query such as isEnabled sees it. Example: disabled at T and enabled at T+30 s
    // with 10 s thresholds, the new dates are T+40 s.
    queue_->async([weakSelf, enabled] {
        const auto self = weakSelf.lock();
        if (!self || self->enabled_ == enabled)
            return;
        self->enabled_ = enabled;
        self->cancelTimer();
        if (!enabled)
            return;
        self->computeDates();
        self->scheduleTimer(self->forceDate_);
    });
}

void AFXScheduler::fireTimerForTesting() {
    queue_->sync([this] { timerFired(); });
}

std::optional<AFXScheduler::Date> AFXScheduler::scheduledFireDate() const {
    std::optional<Date> date;
    // Read on the queue so the value agrees with the writes made there.
    queue_->sync([&] { date = scheduledFireDate_; });
    return date;
}

std::optional<AFXScheduler::Date> AFXScheduler::minimalDate() const {
    std::optional<Date> date;
    queue_->sync([&] { date = minimalDate_; });
    return date;
}

bool AFXScheduler::isEnabled() const {
    bool enabled = false;
    queue_->sync([&] { enabled = enabled_; });
    return enabled;
}
