/*
 * Builds the shared manager around one serial internal queue, which performBlock turns into a
 * re-entrant section.
 */
#include "Toolkit/Helpers/Cancellation/KTCancellationManager.h"

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"

PF_DEFINE_CLASS(KTCancellationManager, pf::Object)

const pf::Ref<KTCancellationManager>& KTCancellationManager::sharedInstance() {
    // Never destroyed: tokens may be used while the program exits.
    static const auto* const instance = new pf::Ref<KTCancellationManager>(pf::make<KTCancellationManager>());
    return *instance;
}

KTCancellationManager::KTCancellationManager()
    : internalQueue_(KTBuildInternalDispatchQueue("cancellation-manager")) {}

void KTCancellationManager::performBlock(const std::function<void()>& block) const {
    KT_PARAMETER_ASSERT(block);
    // A sync onto this serial queue from a block already running on it would wait on itself
    // forever, so such calls run the block directly.
    if (internalQueue_->isCurrent()) {
        block();
    } else {
        internalQueue_->sync(block);
    }
}
