#pragma once

#include "Platform/Dispatch/DispatchSource.h"
#include "Platform/Dispatch/SourceManager.h"

namespace pf {

// A timer driven by the source manager. schedule() sets the first deadline, the interval
// (zero: fire once) and the leeway: how much later than each deadline the timer may fire so
// that wake-ups can be shared. data() is the number of deadlines that passed since the handler
// last ran (more than one when it was suspended or busy). Rescheduling drops fires not yet
// handled.
//
// Thread rule: thread-safe (see DispatchSource).
class DispatchTimerSource : public DispatchSource {
public:
    static std::shared_ptr<DispatchTimerSource> create(DispatchQueueRef queue);
    ~DispatchTimerSource() override;

    void schedule(DispatchTime start, DispatchDuration interval = DispatchDuration::zero(),
                  DispatchDuration leeway = DispatchDuration::zero());

protected:
    void startWatchingLocked() override;
    void stopWatchingLocked() override;

private:
    explicit DispatchTimerSource(DispatchQueueRef queue);

    void installLocked();
    void fired(std::uint64_t generation, std::uint64_t fires);

    SourceManager::TimerSchedule schedule_{kDispatchTimeForever};
    std::uint64_t generation_ = 0;  // tells fires of a replaced schedule apart
    SourceManager::Id timer_ = 0;
    bool watching_ = false;
};

}  // namespace pf
