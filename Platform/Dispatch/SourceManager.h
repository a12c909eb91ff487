#pragma once

#include "Platform/Dispatch/DispatchTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pf {

// The one thread that waits for every dispatch source and every asyncAfter deadline: an epoll
// set holding a timerfd for the timers, an inotify descriptor for vnode watches, a signalfd per
// watched signal and the watched read descriptors. Timers wake the thread at the earliest
// (deadline + leeway) of all timers and then fire every timer whose deadline has passed, so
// timers with leeway share wake-ups.
//
// Thread rule: thread-safe. Callbacks run on the manager thread without the manager's lock;
// they must only hand work to queues. The shared manager starts on first use and is never
// destroyed.
class SourceManager {
public:
    using Id = std::uint64_t;
    using TimerCallback = std::function<void(std::uint64_t fires)>;
    using ReadableCallback = std::function<void()>;
    using SignalCallback = std::function<void()>;
    using VnodeCallback = std::function<void(std::uint32_t inotifyMask)>;

    struct TimerSchedule {
        DispatchTime deadline;
        DispatchDuration interval{};  // zero: fires once and is removed
        DispatchDuration leeway{};
    };

    static SourceManager& shared();

    // A repeating timer's callback gets the number of deadlines that passed since its last call.
    Id addTimer(const TimerSchedule& schedule, TimerCallback callback);
    void removeTimer(Id id);

    // Calls back once when `fd` becomes readable; rearmReadable asks for the next time.
    // Returns 0 and sets errno when epoll refuses the descriptor.
    Id addReadable(int fd, ReadableCallback callback);
    void rearmReadable(Id id);
    void removeReadable(Id id);

    // Calls back once per delivery of `signo`; the signal must be blocked in every thread.
    Id addSignal(int signo, SignalCallback callback);
    void removeSignal(Id id);

    // Watches the file-system item behind `fd` (an O_PATH descriptor will do); the callback
    // gets the inotify mask of each event, and IN_UNMOUNT as soon as the item's mount leaves
    // the mount table (a lazy unmount; the kernel's own IN_UNMOUNT waits for the last open
    // descriptor). Returns 0 and sets errno on failure.
    Id addVnode(int fd, VnodeCallback callback);
    void removeVnode(Id id);

private:
    struct Timer {
        TimerSchedule schedule;
        std::shared_ptr<TimerCallback> callback;
    };
    struct Readable {
        int fd;
        std::shared_ptr<ReadableCallback> callback;
    };
    struct SignalWatch {
        int signo;
        std::shared_ptr<SignalCallback> callback;
    };
    struct VnodeWatch {
        int wd;
        int mountId;
        bool unmounted;
        std::shared_ptr<VnodeCallback> callback;
    };
    using TimerKey = std::pair<DispatchTime, Id>;

    SourceManager();

    void run();
    void handleTimers();
    void handleReadable(Id id);
    void handleSignal(int signo);
    void handleInotify();
    void handleMountChange();
    static int mountIdOf(int fd);
    std::set<int> mountedIds();
    void insertTimerLocked(Id id, const TimerSchedule& schedule);
    void eraseTimerLocked(Id id, const TimerSchedule& schedule);
    void armTimerLocked();
    void ensureInotifyLocked();
    void watchLocked(int fd, Id id, std::uint32_t events);
    static DispatchTime latest(const TimerSchedule& schedule);

    std::mutex mutex_;
    const int epoll_;
    const int timerFd_;
    int inotify_ = -1;
    int mountInfo_ = -1;
    std::unordered_map<int, int> signalFds_;  // signal number -> its signalfd
    Id nextId_;
    DispatchTime armedFor_ = kDispatchTimeForever;
    std::unordered_map<Id, Timer> timers_;
    std::set<TimerKey> byDeadline_;
    std::set<TimerKey> byLatest_;
    std::unordered_map<Id, Readable> readables_;
    std::unordered_map<Id, SignalWatch> signals_;
    std::unordered_map<Id, VnodeWatch> vnodes_;
};

}  // namespace pf
