/*
 * Runs one detached thread that blocks in epoll_wait on a set holding the timerfd, a signalfd per
 * watched signal, registered read descriptors and, once a vnode is watched, an inotify descriptor
 * and the mount table; each entry's epoll data is an id that run() turns into a handler call. The
 * add and remove methods change maps under mutex_ from any thread. Each handler copies the
 * shared_ptr callbacks it needs under the lock and calls them after releasing it, so a callback
 * may add or remove sources. Timers sit in two ordered sets: byLatest_ decides when the timerfd
 * fires and byDeadline_ decides which timers fire then.
 */
#include "Platform/Dispatch/SourceManager.h"

#include "Platform/Dispatch/DispatchThread.h"
#include "Platform/Foundation/Assert.h"
#include "Platform/Foundation/Log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pf {

namespace {

// epoll data of the manager's own descriptors; registrations count up from kFirstId.
constexpr SourceManager::Id kTimerId = 1;
constexpr SourceManager::Id kInotifyId = 2;
constexpr SourceManager::Id kMountsId = 3;
// run() sends any id below kFirstId, other than the three above, to handleSignal after subtracting
// this base, so each watched signal number must stay below kFirstId - kSignalIdBase.
constexpr SourceManager::Id kSignalIdBase = 64;  // + signal number, one signalfd per signal
constexpr SourceManager::Id kFirstId = 1024;

constexpr std::uint32_t kVnodeMask = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF |
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

int checked(int fd, const char* what) {
    if (fd < 0) {
        PF_FATAL(std::string("Source manager cannot create its ") + what + " (errno " +
                 std::to_string(errno) + ")");
    }
    return fd;
}

// Splits the time since the clock's epoch into whole seconds and a remainder whose count goes into
// tv_nsec, the absolute form that armTimerLocked passes with TFD_TIMER_ABSTIME.
timespec toTimespec(DispatchTime time) {
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    timespec value{static_cast<time_t>(seconds.count()),
                   static_cast<long>((sinceEpoch - seconds).count())};
    if (value.tv_sec == 0 && value.tv_nsec == 0) {
        value.tv_nsec = 1;  // all zero would disarm the timer
    }
    return value;
}

// The deadline `fires` intervals later, or never when that lies beyond the clock's range (an
// "infinite" interval fires once).
DispatchTime advanced(DispatchTime deadline, DispatchDuration interval, std::uint64_t fires) {
    // Dividing the room left before kDispatchTimeForever by the interval counts the whole
    // intervals that still fit, which bounds the product without computing it: with room 100 and
    // interval 30 three fit, so fires 3 gives deadline + 90 while fires 4 gives forever.
    const DispatchDuration room = kDispatchTimeForever - deadline;
    if (static_cast<std::uint64_t>(room / interval) < fires) {
        return kDispatchTimeForever;
    }
    return deadline + interval * static_cast<std::int64_t>(fires);
}

}  // namespace

// The timerfd joins the epoll set before the thread starts waiting; the thread is detached because
// the manager lives for the whole process.
SourceManager::SourceManager()
    : epoll_(checked(epoll_create1(EPOLL_CLOEXEC), "epoll set")),
      timerFd_(checked(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC), "timerfd")),
      nextId_(kFirstId) {
    watchLocked(timerFd_, kTimerId, EPOLLIN);
    startDispatchThread("pf.sources", [this] { run(); }).detach();
}

// Allocated and never deleted, so the detached thread's pointer to the manager stays valid through
// exit; the function-local static is created once even under concurrent first calls.
SourceManager& SourceManager::shared() {
    static SourceManager* const manager = new SourceManager();
    return *manager;
}

void SourceManager::watchLocked(int fd, Id id, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        PF_FATAL("Source manager cannot watch its descriptor (errno " + std::to_string(errno) +
                 ")");
    }
}

void SourceManager::run() {
    epoll_event events[64];
    for (;;) {
        // No timeout: every wake-up, timers included, comes from a descriptor; a failed wait such
        // as EINTR returns -1 and the inner loop does nothing.
        const int count = epoll_wait(epoll_, events, 64, -1);
        for (int i = 0; i < count; ++i) {
            switch (events[i].data.u64) {
                case kTimerId:
                    handleTimers();
                    break;
                case kInotifyId:
                    handleInotify();
                    break;
                case kMountsId:
                    handleMountChange();
                    break;
                default:
                    // Timers, signal watches and vnode watches also draw ids from nextId_, but
                    // only read registrations put such ids into the epoll set.
                    if (events[i].data.u64 >= kFirstId) {
                        handleReadable(events[i].data.u64);
                    } else {
                        handleSignal(static_cast<int>(events[i].data.u64 - kSignalIdBase));
                    }
                    break;
            }
        }
    }
}

// Timers

DispatchTime SourceManager::latest(const TimerSchedule& schedule) {
    if (schedule.leeway >= kDispatchTimeForever - schedule.deadline) {
        return kDispatchTimeForever;
    }
    return schedule.deadline + schedule.leeway;
}

// The callback lives in a shared_ptr so handleTimers can call a copy after dropping the lock even
// if removeTimer erases the entry; a new timer may need an earlier wake-up, hence the re-arm.
SourceManager::Id SourceManager::addTimer(const TimerSchedule& schedule, TimerCallback callback) {
    std::lock_guard lock(mutex_);
    const Id id = nextId_++;
    timers_.emplace(id, Timer{schedule, std::make_shared<TimerCallback>(std::move(callback))});
    insertTimerLocked(id, schedule);
    armTimerLocked();
    return id;
}

// An unknown id, such as a one-shot timer that already fired, is ignored; a call handleTimers
// already collected may still run after this returns.
void SourceManager::removeTimer(Id id) {
    std::lock_guard lock(mutex_);
    const auto timer = timers_.find(id);
    if (timer == timers_.end()) {
        return;
    }
    eraseTimerLocked(id, timer->second.schedule);
    timers_.erase(timer);
    armTimerLocked();
}

void SourceManager::insertTimerLocked(Id id, const TimerSchedule& schedule) {
    // Both keys carry the id, so timers with equal times stay separate entries; eraseTimerLocked
    // rebuilds the same keys, so it must get the schedule that was inserted.
    byDeadline_.emplace(schedule.deadline, id);
    byLatest_.emplace(latest(schedule), id);
}

void SourceManager::eraseTimerLocked(Id id, const TimerSchedule& schedule) {
    byDeadline_.erase({schedule.deadline, id});
    byLatest_.erase({latest(schedule), id});
}

void SourceManager::armTimerLocked() {
    // The earliest latest time of any timer, so the timerfd fires as late as every leeway allows;
    // the syscall is skipped when that time has not changed.
    const DispatchTime wake = byLatest_.empty() ? kDispatchTimeForever : byLatest_.begin()->first;
    if (wake == armedFor_) {
        return;
    }
    armedFor_ = wake;
    itimerspec setting{};
    if (wake != kDispatchTimeForever) {
        setting.it_value = toTimespec(wake);
    }
    if (timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
        PF_LOG_ERROR("Timers can't be armed: timerfd_settime failed (errno %d); they fire late", errno);
        armedFor_ = DispatchTime::min();  // try again with the next change
    }
}

void SourceManager::handleTimers() {
    std::uint64_t expirations = 0;
    // Reading consumes the expiration count so the level-triggered entry stops reporting; the
    // count itself is unused because the deadlines decide what fires.
    [[maybe_unused]] const ssize_t got = read(timerFd_, &expirations, sizeof expirations);
    std::vector<std::pair<std::shared_ptr<TimerCallback>, std::uint64_t>> due;
    {
        std::lock_guard lock(mutex_);
        armedFor_ = kDispatchTimeForever;  // an expired timerfd is disarmed
        const DispatchTime now = dispatchTimeNow();
        // Fires every timer whose deadline has passed, not only the one whose latest time woke the
        // thread, so timers within each other's leeway share this wake-up.
        while (!byDeadline_.empty() && byDeadline_.begin()->first <= now) {
            const Id id = byDeadline_.begin()->second;
            Timer& timer = timers_.at(id);
            eraseTimerLocked(id, timer.schedule);
            if (timer.schedule.interval <= DispatchDuration::zero()) {
                due.emplace_back(std::move(timer.callback), 1);
                timers_.erase(id);
                continue;
            }
            // Counts the deadlines passed, the current one included: deadline 100, interval 30 and
            // now 165 give 65 / 30 = 2, plus 1, so 3 fires and the next deadline is 190, after
            // now, which ends this timer's turn in the loop.
            const auto fires = static_cast<std::uint64_t>((now - timer.schedule.deadline) /
                                                          timer.schedule.interval) +
                               1;
            timer.schedule.deadline = advanced(timer.schedule.deadline, timer.schedule.interval, fires);
            insertTimerLocked(id, timer.schedule);
            due.emplace_back(timer.callback, fires);
        }
        armTimerLocked();
    }
    for (auto& [callback, fires] : due) {
        (*callback)(fires);
    }
}

// Read descriptors

SourceManager::Id SourceManager::addReadable(int fd, ReadableCallback callback) {
    std::lock_guard lock(mutex_);
    const Id id = nextId_++;
    epoll_event event{};
    // EPOLLONESHOT disables the entry after one report until rearmReadable re-enables it with
    // EPOLL_CTL_MOD.
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        if (errno != EPERM) {  // EPERM: a regular file, which the caller treats as always readable
            const int code = errno;
            PF_LOG_ERROR("Descriptor %d can't be watched: epoll_ctl failed (errno %d)", fd, code);
            // Logging may change errno, so the saved code is put back for the caller; 0 cannot
            // clash with a real id since ids start at kFirstId.
            errno = code;
        }
        return 0;
    }
    readables_.emplace(id, Readable{fd, std::make_shared<ReadableCallback>(std::move(callback))});
    return id;
}

void SourceManager::rearmReadable(Id id) {
    std::lock_guard lock(mutex_);
    const auto readable = readables_.find(id);
    if (readable == readables_.end()) {
        return;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_MOD, readable->second.fd, &event) != 0) {
        PF_LOG_ERROR("Descriptor %d can't be watched again: epoll_ctl failed (errno %d)", readable->second.fd, errno);
    }
}

void SourceManager::removeReadable(Id id) {
    std::lock_guard lock(mutex_);
    const auto readable = readables_.find(id);
    if (readable == readables_.end()) {
        return;
    }
    epoll_ctl(epoll_, EPOLL_CTL_DEL, readable->second.fd, nullptr);
    readables_.erase(readable);
}

void SourceManager::handleReadable(Id id) {
    std::shared_ptr<ReadableCallback> callback;
    {
        std::lock_guard lock(mutex_);
        const auto readable = readables_.find(id);
        if (readable == readables_.end()) {
            return;  // removed after epoll reported it
        }
        callback = readable->second.callback;
    }
    (*callback)();
}

// Signals

SourceManager::Id SourceManager::addSignal(int signo, SignalCallback callback) {
    std::lock_guard lock(mutex_);
    // All watches of one signal share its signalfd, which stays open and watched after the last of
    // them is removed.
    if (signalFds_.count(signo) == 0) {
        // A descriptor of its own per signal: changing the mask of a live signalfd would race
        // with the manager thread reading it.
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, signo);
        const int fd = checked(signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd");
        signalFds_.emplace(signo, fd);
        watchLocked(fd, kSignalIdBase + static_cast<Id>(signo), EPOLLIN);
    }
    const Id id = nextId_++;
    signals_.emplace(id, SignalWatch{signo, std::make_shared<SignalCallback>(std::move(callback))});
    return id;
}

void SourceManager::removeSignal(Id id) {
    std::lock_guard lock(mutex_);
    signals_.erase(id);
}

void SourceManager::handleSignal(int signo) {
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        // The entry exists because a signal's id reaches the epoll set only after its signalfd is
        // stored, and entries are never removed.
        fd = signalFds_.at(signo);
    }
    signalfd_siginfo info[16];
    // The descriptor is non-blocking, so reading until a read returns nothing or fails drains
    // every pending delivery; each read yields whole siginfo records, at most 16.
    for (;;) {
        const ssize_t got = read(fd, info, sizeof info);
        if (got <= 0) {
            return;
        }
        const auto deliveries = static_cast<std::size_t>(got) / sizeof info[0];
        std::vector<std::shared_ptr<SignalCallback>> callbacks;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, watch] : signals_) {
                if (watch.signo == signo) {
                    // One call per delivery for each watch: 3 deliveries and 2 watches of the
                    // signal make 6 calls.
                    callbacks.insert(callbacks.end(), deliveries, watch.callback);
                }
            }
        }
        for (const auto& callback : callbacks) {
            (*callback)();
        }
    }
}

// Vnodes

void SourceManager::ensureInotifyLocked() {
    if (inotify_ >= 0) {
        return;
    }
    inotify_ = checked(inotify_init1(IN_NONBLOCK | IN_CLOEXEC), "inotify descriptor");
    watchLocked(inotify_, kInotifyId, EPOLLIN);
    // The mount table reports changes as EPOLLPRI; asking for EPOLLIN would never settle.
    mountInfo_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountInfo_ >= 0) {
        watchLocked(mountInfo_, kMountsId, EPOLLPRI);
    }
}

// Reads the mnt_id line of the descriptor's fdinfo; -1 when the file cannot be opened or lacks the
// line, and handleMountChange never reports a watch whose mount id is -1.
int SourceManager::mountIdOf(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    std::FILE* info = std::fopen(path, "re");
    if (info == nullptr) {
        return -1;
    }
    int mountId = -1;
    char line[256];
    while (std::fgets(line, sizeof line, info) != nullptr) {
        if (std::sscanf(line, "mnt_id: %d", &mountId) == 1) {
            break;
        }
    }
    std::fclose(info);
    return mountId;
}

// The first field of each mountinfo line is the mount's id.
std::set<int> SourceManager::mountedIds() {
    int mountInfo = -1;
    {
        std::lock_guard lock(mutex_);
        mountInfo = mountInfo_;
    }
    std::set<int> ids;
    std::string text;
    char buffer[8192];
    ssize_t got = 0;
    lseek(mountInfo, 0, SEEK_SET);
    while ((got = read(mountInfo, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    for (std::size_t line = 0; line < text.size();) {
        // atoi reads the leading number of the line, the mount id, and stops at the space after
        // it.
        ids.insert(std::atoi(text.c_str() + line));
        const std::size_t end = text.find('\n', line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
    return ids;
}

void SourceManager::handleMountChange() {
    const std::set<int> mounted = mountedIds();
    std::vector<std::shared_ptr<VnodeCallback>> unmounted;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, watch] : vnodes_) {
            if (!watch.unmounted && watch.mountId >= 0 && mounted.count(watch.mountId) == 0) {
                watch.unmounted = true;
                unmounted.push_back(watch.callback);
            }
        }
    }
    for (const auto& callback : unmounted) {
        (*callback)(IN_UNMOUNT);
    }
}

SourceManager::Id SourceManager::addVnode(int fd, VnodeCallback callback) {
    std::lock_guard lock(mutex_);
    ensureInotifyLocked();
    // The magic link names the item itself, wherever it has been moved to.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // inotify gives every watch of one item the same wd, so several sources may share one, which
    // removeVnode checks before removing it.
    const int wd = inotify_add_watch(inotify_, path, kVnodeMask);
    if (wd < 0) {
        return 0;
    }
    const Id id = nextId_++;
    vnodes_.emplace(id, VnodeWatch{wd, mountIdOf(fd), false,
                                   std::make_shared<VnodeCallback>(std::move(callback))});
    return id;
}

void SourceManager::removeVnode(Id id) {
    std::lock_guard lock(mutex_);
    const auto watch = vnodes_.find(id);
    if (watch == vnodes_.end()) {
        return;
    }
    const int wd = watch->second.wd;
    vnodes_.erase(watch);
    if (wd < 0) {
        return;  // the kernel already dropped the watch
    }
    for (const auto& [otherId, other] : vnodes_) {
        if (other.wd == wd) {
            return;  // another source watches the same item through the same watch
        }
    }
    inotify_rm_watch(inotify_, wd);
}

void SourceManager::handleInotify() {
    int inotify = -1;
    {
        std::lock_guard lock(mutex_);
        inotify = inotify_;
    }
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(inotify, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        std::vector<std::pair<std::shared_ptr<VnodeCallback>, std::uint32_t>> calls;
        {
            std::lock_guard lock(mutex_);
            // Each record is an inotify_event header followed by `len` bytes of name, so the next
            // record starts that far on.
            for (const char* next = buffer; next < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(next);
                next += sizeof(inotify_event) + event->len;
                for (auto& [id, watch] : vnodes_) {
                    // An overflow (wd -1) may hide events of every watch.
                    if (watch.wd == event->wd || event->wd == -1) {
                        calls.emplace_back(watch.callback, event->mask);
                    }
                    // IN_IGNORED means the kernel dropped the watch; marking wd -1 keeps
                    // removeVnode from removing a wd the kernel may hand out again.
                    if (watch.wd == event->wd && (event->mask & IN_IGNORED) != 0) {
                        watch.wd = -1;
                    }
                }
            }
        }
        for (const auto& [callback, mask] : calls) {
            (*callback)(mask);
        }
    }
}

}  // namespace pf
