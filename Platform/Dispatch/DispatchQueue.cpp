/*
 * Implements the behaviour every kind of queue shares: creation with a default global target, the
 * main and global queues that live for the whole program, per-thread frames that record which
 * queue's work a thread is running, and the sync paths. sync first tries to claim the queue and
 * its whole target chain on the calling thread, and if that works it runs the work there inside a
 * Frame. Otherwise it enqueues a job and blocks on a condition variable until another thread has
 * run it. Subclasses supply enqueue, perform and the inline claim and release primitives.
 */
#include "Platform/Dispatch/DispatchQueue.h"

#include "Platform/Dispatch/ConcurrentDispatchQueue.h"
#include "Platform/Dispatch/GlobalDispatchQueue.h"
#include "Platform/Dispatch/MainDispatchQueue.h"
#include "Platform/Dispatch/RunLoop.h"
#include "Platform/Dispatch/SerialDispatchQueue.h"
#include "Platform/Dispatch/SourceManager.h"
#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Foundation/Assert.h"

#include <array>
#include <condition_variable>
#include <mutex>

namespace pf {

// Top of a per-thread stack of frames linked through outer_; it is null while the thread runs no
// queue work.
thread_local const DispatchQueue::Frame* DispatchQueue::innermostFrame_ = nullptr;

void DispatchJob::run() {
    if (owner != nullptr) {
        // A job with an owner came from a queue that targets this one, and that owner runs it
        // through its own perform.
        owner->perform(*this);
    } else {
        work();
    }
}

DispatchQueue::DispatchQueue(std::string label, DispatchQoS qos, DispatchQueueRef target)
    : label_(std::move(label)), qos_(qos), target_(std::move(target)) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueueRef DispatchQueue::makeSerial(std::string label, DispatchQoS qos,
                                           DispatchQueueRef target) {
    if (target == nullptr) {
        target = global(qos);
    }
    return std::make_shared<SerialDispatchQueue>(std::move(label), qos, std::move(target));
}

DispatchQueueRef DispatchQueue::makeConcurrent(std::string label, DispatchQoS qos,
                                               DispatchQueueRef target) {
    if (target == nullptr) {
        target = global(qos);
    }
    return std::make_shared<ConcurrentDispatchQueue>(std::move(label), qos, std::move(target));
}

// The main and global queues are never destroyed: work may reach them while the program exits.
const DispatchQueueRef& DispatchQueue::main() {
    static const DispatchQueueRef* const queue =
        new DispatchQueueRef(std::make_shared<MainDispatchQueue>());
    return *queue;
}

const DispatchQueueRef& DispatchQueue::global(DispatchQoS qos) {
    using Queues = std::array<DispatchQueueRef, kDispatchQoSRankCount>;
    static const Queues* const queues = new Queues{
        std::make_shared<GlobalDispatchQueue>(DispatchQoS::background, ThreadPool::shared()),
        std::make_shared<GlobalDispatchQueue>(DispatchQoS::utility, ThreadPool::shared()),
        std::make_shared<GlobalDispatchQueue>(DispatchQoS::default_, ThreadPool::shared()),
        std::make_shared<GlobalDispatchQueue>(DispatchQoS::userInitiated, ThreadPool::shared()),
        std::make_shared<GlobalDispatchQueue>(DispatchQoS::userInteractive, ThreadPool::shared()),
    };
    // dispatchQoSRank sends unspecified and unknown values to 2 (default), and the array is
    // ordered by rank; utility, for example, gives rank 1 and the second queue.
    return (*queues)[static_cast<std::size_t>(dispatchQoSRank(qos))];
}

const DispatchQueue* DispatchQueue::current() {
    if (innermostFrame_ != nullptr) {
        return innermostFrame_->queue();
    }
    // With no frame, the main thread still counts as running the main queue.
    return RunLoop::isMainThread() ? main().get() : nullptr;
}

void DispatchQueue::async(DispatchWork work) {
    enqueue(DispatchJob{std::move(work)});
}

void DispatchQueue::barrierAsync(DispatchWork work) {
    // No owner, barrier flag set.
    enqueue(DispatchJob{std::move(work), nullptr, true});
}

void DispatchQueue::sync(const DispatchWork& work) {
    runSync(work, false);
}

void DispatchQueue::barrierSync(const DispatchWork& work) {
    runSync(work, true);
}

bool DispatchQueue::trySync(const DispatchWork& work) {
    // acquireChainInline treats a current queue as already held, so without this check the work
    // would run nested inside the queue's own item and the queue would not be free.
    if (isCurrent()) {
        return false;
    }
    // Holds a reference for the whole call, so the work may drop the caller's last reference
    // without destroying the queue under it.
    const DispatchQueueRef keepAlive = shared_from_this();
    if (!acquireChainInline(false)) {
        return false;
    }
    // The destructor releases the chain even when the work throws.
    struct Release {
        DispatchQueue* queue;
        ~Release() { queue->releaseChainInline(false); }
    } release{this};
    // While the frame lives, isCurrent is true for this queue and every queue in its target chain.
    Frame frame(this);
    work();
    return true;
}

void DispatchQueue::asyncAfter(DispatchTime deadline, DispatchWork work) {
    // A deadline that has already passed skips the timer.
    if (deadline <= dispatchTimeNow()) {
        async(std::move(work));
        return;
    }
    // The timer callback owns a reference, so the queue lives at least until the deadline fires.
    SourceManager::shared().addTimer(SourceManager::TimerSchedule{deadline},
                                     [queue = shared_from_this(), work = std::move(work)](
                                         std::uint64_t) mutable { queue->async(std::move(work)); });
}

bool DispatchQueue::isCurrent() const {
    // Walks every frame from the innermost outward, and each frame's target chain. A thread
    // running an item of inner, which targets outer, is therefore current on both, and it stays
    // current on inner while it waits inside a nested sync onto another queue.
    for (const Frame* frame = innermostFrame_; frame != nullptr; frame = frame->outer()) {
        for (const DispatchQueue* queue = frame->queue(); queue != nullptr;
             queue = queue->target_.get()) {
            if (queue == this) {
                return true;
            }
        }
    }
    // Covers queues tied to a thread, such as the main queue, where no frame exists.
    return isBoundToCallingThread();
}

void DispatchQueue::assertCurrent() const {
    if (!isCurrent()) {
        PF_FATAL("Expected to run on queue \"" + label_ + "\"");
    }
}

void DispatchQueue::assertNotCurrent() const {
    if (isCurrent()) {
        PF_FATAL("Expected not to run on queue \"" + label_ + "\"");
    }
}

void DispatchQueue::runSync(const DispatchWork& work, bool barrier) {
    // An exclusive item cannot start until the running one ends, and that item is blocked here. A
    // plain sync onto a current concurrent queue is not exclusive, so it goes on and runs inline.
    if (isExclusive(barrier) && isCurrent()) {
        reportDeadlock();
    }
    const DispatchQueueRef keepAlive = shared_from_this();
    if (acquireChainInline(barrier)) {
        struct Release {
            DispatchQueue* queue;
            bool barrier;
            ~Release() { queue->releaseChainInline(barrier); }
        } release{this, barrier};
        Frame frame(this);
        work();
        return;
    }
    // Targets are claimed from the top down, so a busy queue below a queue this thread holds
    // exclusively has its turn waiting behind this thread: waiting would never end.
    if (targetChainHoldsCurrentExclusive()) {
        reportDeadlock();
    }
    runSyncOnQueue(work, barrier);
}

void DispatchQueue::runSyncOnQueue(const DispatchWork& work, bool barrier) {
    struct Completion {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    } completion;
    // Capturing by reference is fine because this function does not return until completion.done
    // is set.
    enqueue(DispatchJob{[&work, &completion] {
                            work();
                            // Notify under the lock: the waiter owns `completion` on its stack.
                            std::lock_guard lock(completion.mutex);
                            completion.done = true;
                            completion.finished.notify_one();
                        },
                        nullptr, barrier});
    ThreadPool::BlockingScope blocking;
    std::unique_lock lock(completion.mutex);
    // The predicate covers a notify that came before the wait began, as well as spurious wakeups.
    completion.finished.wait(lock, [&completion] { return completion.done; });
}

// Claims the targets first and this queue last: a thread never holds a queue while it waits
// for that queue's targets, so a held queue always means its targets are held too.
bool DispatchQueue::acquireChainInline(bool barrier) {
    // A queue the thread already runs counts as held, and releaseChainInline skips it in the same
    // way, so the two stay paired.
    if (isCurrent()) {
        return true;
    }
    // Targets are always claimed as plain items: to a target, this queue's item is one ordinary
    // item.
    if (target_ != nullptr && !target_->acquireChainInline(false)) {
        return false;
    }
    if (tryAcquireInline(barrier)) {
        return true;
    }
    // Undoing the target claim means a refused attempt leaves nothing held.
    if (target_ != nullptr) {
        target_->releaseChainInline(false);
    }
    return false;
}

void DispatchQueue::releaseChainInline(bool barrier) {
    if (isCurrent()) {
        return;
    }
    // Released in reverse order of the claim: this queue first, then its targets.
    releaseInline(barrier);
    if (target_ != nullptr) {
        target_->releaseChainInline(false);
    }
}

bool DispatchQueue::targetChainHoldsCurrentExclusive() const {
    for (const DispatchQueue* queue = target_.get(); queue != nullptr;
         queue = queue->target_.get()) {
        // A queue exclusive for plain items is one that runs one item at a time, as a serial queue
        // does.
        if (queue->isExclusive(false) && queue->isCurrent()) {
            return true;
        }
    }
    return false;
}

void DispatchQueue::reportDeadlock() const {
    PF_FATAL("Deadlock: sync onto queue \"" + label_ +
             "\" from a thread that is already running it or a queue it targets");
}

DispatchQueue::Frame::Frame(const DispatchQueue* queue) : queue_(queue), outer_(innermostFrame_) {
    innermostFrame_ = this;
}

DispatchQueue::Frame::~Frame() {
    innermostFrame_ = outer_;
}

}  // namespace pf
