#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchTimerSource.h"
#include "Platform/Foundation/Ref.h"
#include "Platform/Foundation/UUID.h"

class KTReachability;

// Runs a handler periodically: about every automatic threshold (the timer's leeway is a
// fifth of it, at most 100 s), never sooner than the minimal threshold after the last run,
// and only while the network counts as reachable (always, without a monitor). The slideshow
// uses it with both thresholds at 10 s and no monitor.
//
// Dates are taken from the scheduler's clock ("now", the wall clock unless one is given);
// the timer itself waits on the monotonic clock for the distance to the next date. When the
// two disagree (the wall clock was set back, a test clock stands still) a tick can arrive
// before the minimal date: the scheduler then waits again for the later of its dates instead
// of going quiet for good.
//
// Thread rule: thread-safe; its state belongs to its serial queue "refreshing-scheduler".
// The handler runs on the global utility queue (hop to the main queue for UI work).
class AFXScheduler : public std::enable_shared_from_this<AFXScheduler> {
public:
    using Clock = std::chrono::system_clock;
    using Date = Clock::time_point;
    using Interval = std::chrono::milliseconds;
    using Now = std::function<Date()>;

    // A scheduler that is enabled and waits for its first date. A missing automatic
    // threshold means no timer (only reachability changes trigger it); a missing minimal
    // threshold means no lower bound. `now` is called on the scheduler's queue, possibly a
    // moment after the scheduler was released (a tick in progress finishes): it must not
    // depend on anything the caller destroys with the scheduler.
    static std::shared_ptr<AFXScheduler> make(std::optional<Interval> automaticTriggeringThreshold,
                                              std::optional<Interval> minimalTriggeringThreshold,
                                              pf::Ref<KTReachability> reachability,
                                              std::function<void()> handler, Now now = {});
    ~AFXScheduler();
    AFXScheduler(const AFXScheduler&) = delete;
    AFXScheduler& operator=(const AFXScheduler&) = delete;

    // Disabling stops every further run of the handler; enabling starts the wait afresh.
    void updateEnabled(bool enabled);

    // What tests and the window's tests need: the timer's tick handled now, as if it had
    // fired (waits until it has been handled), and the dates (each waits for the queue).
    void fireTimerForTesting();
    // The date the pending timer waits for; none while no timer waits.
    std::optional<Date> scheduledFireDate() const;
    std::optional<Date> minimalDate() const;
    bool isEnabled() const;
    const pf::DispatchQueueRef& queue() const { return queue_; }

    // The timer's leeway for a date `distance` away: a fifth of it, at most 100 s.
    static pf::DispatchDuration leewayForDistance(pf::DispatchDuration distance);

private:
    AFXScheduler(std::optional<Interval> automaticTriggeringThreshold,
                 std::optional<Interval> minimalTriggeringThreshold,
                 pf::Ref<KTReachability> reachability, std::function<void()> handler, Now now);

    // Queue.
    void start();
    void computeDates();
    void scheduleTimer(std::optional<Date> date);
    void cancelTimer();
    void timerFired();
    bool isReachable() const;

    const std::optional<Interval> automaticTriggeringThreshold_;
    const std::optional<Interval> minimalTriggeringThreshold_;
    const pf::Ref<KTReachability> reachability_;
    const std::function<void()> handler_;
    const Now now_;
    const pf::DispatchQueueRef queue_;
    std::optional<pf::UUID> reachabilityToken_;  // set once at creation

    // Queue.
    std::optional<Date> forceDate_;
    std::optional<Date> minimalDate_;
    std::optional<Date> scheduledFireDate_;
    std::shared_ptr<pf::DispatchTimerSource> timer_;
    bool enabled_ = false;
};
