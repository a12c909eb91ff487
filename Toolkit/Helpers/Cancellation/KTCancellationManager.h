#pragma once

#include <functional>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"

// The one serial section through which every cancellation token and group of the process
// changes its state ("com.brevik.cancellation-manager.internal-queue"). The section is
// re-entrant: work that is already inside it (a group cancelling its children, a getter
// read while observers are told of a change) runs at once instead of waiting for itself.
// Thread rule: thread-safe.
class KTCancellationManager : public pf::Object {
    PF_DECLARE_CLASS(KTCancellationManager)

public:
    static const pf::Ref<KTCancellationManager>& sharedInstance();

    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }
    // Runs `block` inside the section and returns when it is done.
    void performBlock(const std::function<void()>& block) const;

private:
    KTCancellationManager();

    const pf::DispatchQueueRef internalQueue_;
};
