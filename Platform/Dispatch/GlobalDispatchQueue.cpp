/*
 * Hands each job to the shared thread pool at this QoS class's rank and runs it inside a Frame for
 * this queue, with no ordering or exclusion of its own.
 */
#include "Platform/Dispatch/GlobalDispatchQueue.h"

#include "Platform/Dispatch/ThreadPool.h"

namespace pf {

GlobalDispatchQueue::GlobalDispatchQueue(DispatchQoS qos, ThreadPool& pool)
    : DispatchQueue(std::string("pf.global.") + dispatchQoSName(qos), qos, nullptr),
      pool_(pool),
      rank_(dispatchQoSRank(qos)) {}

void GlobalDispatchQueue::enqueue(DispatchJob job) {
    // Jobs that already name an owner keep it, such as a serial queue's drain job.
    if (job.owner == nullptr) {
        job.owner = this;
    }
    pool_.submit(rank_, std::move(job));
}

bool GlobalDispatchQueue::hasOtherWorkWaiting() const {
    return pool_.hasWaitingJobs();
}

void GlobalDispatchQueue::perform(DispatchJob& job) {
    Frame frame(this);
    job.work();
}

}  // namespace pf
