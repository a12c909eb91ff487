/*
 * Builds the toolkit's labelled dispatch queues and posts work to the main queue.
 * KTBuildInternalDispatchQueue and the default target choice both go through KTBuildDispatchQueue.
 */
#include "Toolkit/FoundationExtensions/KTDispatch.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"

namespace {

const pf::DispatchQueueRef& globalQueueOfMatchingPriority(pf::DispatchQoS qos) {
    // The switch matches on the QoS's numeric value, and any value not listed, such as 21 or 0,
    // falls to the default global queue.
    switch (static_cast<int>(qos)) {
        case 9:
            return pf::DispatchQueue::global(pf::DispatchQoS::background);
        case 17:
            return pf::DispatchQueue::global(pf::DispatchQoS::utility);
        case 25:
        case 33:
            return pf::DispatchQueue::global(pf::DispatchQoS::userInitiated);
        default:
            return pf::DispatchQueue::global(pf::DispatchQoS::default_);
    }
}

}  // namespace

pf::DispatchQueueRef KTBuildDispatchQueue(const std::string& name, pf::DispatchQoS qos,
                                          pf::DispatchQueueRef targetQueue, bool concurrent) {
    std::string label = "com.brevik." + name;
    // A target that is given is kept as it is, whatever its priority relative to qos.
    if (targetQueue == nullptr) {
        targetQueue = globalQueueOfMatchingPriority(qos);
    }
    return concurrent
               ? pf::DispatchQueue::makeConcurrent(std::move(label), qos, std::move(targetQueue))
               : pf::DispatchQueue::makeSerial(std::move(label), qos, std::move(targetQueue));
}

pf::DispatchQueueRef KTBuildInternalDispatchQueue(const std::string& name) {
    return KTBuildDispatchQueue(name + ".internal-queue", pf::DispatchQoS::utility, nullptr, false);
}

void KTInteractWithUI(pf::DispatchWork block) {
    // An empty block stops the program before anything is queued.
    KT_PARAMETER_ASSERT(block);
    pf::DispatchQueue::main()->async(std::move(block));
}
