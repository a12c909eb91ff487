#include "Platform/Dispatch/SerialDispatchQueue.h"

#include <algorithm>
#include <array>

namespace pf {

SerialDispatchQueue::SerialDispatchQueue(std::string label, DispatchQoS qos,
                                         DispatchQueueRef target)
    : DispatchQueue(std::move(label), qos, std::move(target)) {}

void SerialDispatchQueue::enqueue(DispatchJob job) {
    {
        std::lock_guard lock(mutex_);
        items_.push(std::move(job));
        if (claimed_) {
            return;
        }
        claimed_ = true;
        keepAlive_ = shared_from_this();
    }
    scheduleDrain();
}

void SerialDispatchQueue::perform(DispatchJob&) {
    if (drain(kItemsPerTurn)) {
        scheduleDrain();
    }
}

void SerialDispatchQueue::scheduleDrain() {
    enqueueOn(*target(), DispatchJob{{}, this});
}

bool SerialDispatchQueue::drain(std::size_t limit) {
    Frame frame(this);
    DispatchQueueRef releasedSelf;  // the queue may die with it: nothing touches `this` after
    std::array<DispatchJob, kItemsPerLock> batch;
    std::size_t ran = 0;
    for (;;) {
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) {
                claimed_ = false;
                releasedSelf = std::move(keepAlive_);
                return false;
            }
            if (ran >= limit) {
                return true;
            }
            count = std::min({items_.size(), batch.size(), limit - ran});
            for (std::size_t i = 0; i < count; ++i) {
                batch[i] = items_.pop();
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            batch[i].run();
            batch[i].work = nullptr;  // captured state dies now, not with the next batch
        }
        ran += count;
    }
}

bool SerialDispatchQueue::tryAcquireInline(bool) {
    std::lock_guard lock(mutex_);
    if (claimed_) {
        return false;
    }
    claimed_ = true;
    return true;
}

void SerialDispatchQueue::releaseInline(bool) {
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            claimed_ = false;
            return;
        }
        keepAlive_ = shared_from_this();
    }
    scheduleDrain();
}

}  // namespace pf
