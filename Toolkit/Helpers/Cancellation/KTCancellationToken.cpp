/*
 * A one-shot cancellation flag whose state and pending handlers are read and changed only inside
 * blocks passed to the shared KTCancellationManager's performBlock. The first cancel sets the flag
 * through key-value change notification, then passes the whole handler list to
 * KTCallCancellationHandlers in insertion order and empties it. A handler added after that is
 * passed on by itself at once.
 */
#include "Toolkit/Helpers/Cancellation/KTCancellationToken.h"

#include <utility>

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationHandlers.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationManager.h"

PF_DEFINE_CLASS(KTCancellationToken, pf::Object, c.readonly("isCancelled", &KTCancellationToken::isCancelled);)

pf::Ref<KTCancellationToken> KTCancellationToken::make() {
    return pf::make<KTCancellationToken>();
}

KTCancellationToken::KTCancellationToken() : manager_(KTCancellationManager::sharedInstance()) {}

bool KTCancellationToken::isCancelled() const {
    bool cancelled = false;
    // The block fills a local that is returned once performBlock has run it.
    manager_->performBlock([&] { cancelled = cancelled_; });
    return cancelled;
}

void KTCancellationToken::cancel() {
    manager_->performBlock([&] {
        if (cancelled_) return;
        // The flag changes before any handler is passed on, so a handler that reads isCancelled
        // sees true.
        changeValueForKey("isCancelled", cancelled_, true);
        // std::exchange leaves the list empty, so each handler is passed on only once.
        KTCallCancellationHandlers(std::exchange(cancellationHandlers_, {}));
    });
}

void KTCancellationToken::addCancellationHandler(std::function<void()> handler) {
    KT_PARAMETER_ASSERT(handler);
    manager_->performBlock([&] {
        // A handler added too late runs right away as a batch of one, rather than waiting for a
        // cancel that will not come again.
        if (cancelled_) {
            KTCallCancellationHandlers({std::move(handler)});
        } else {
            cancellationHandlers_.push_back(std::move(handler));
        }
    });
}
