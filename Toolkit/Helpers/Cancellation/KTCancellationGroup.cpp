/*
 * Keeps a group's state inside the shared cancellation manager's section: public calls enter
 * through performBlock, and the private helpers run only inside it. addChild either settles a
 * child at once or observes its isCancelled through a receptionist bound to the manager's queue,
 * and the method table routes those notifications to didChangeCancelledOfChild. checkChildren
 * applies the policy. cancelInSection flips the observable flag, cancels the rest and hands off
 * the handlers.
 */
#include "Toolkit/Helpers/Cancellation/KTCancellationGroup.h"

#include <utility>

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationHandlers.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationManager.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionist.h"

// Exposes isCancelled as a read-only observable key, which is what lets a parent group watch this
// group as a child.
PF_DEFINE_CLASS(KTCancellationGroup, pf::Object, c.readonly("isCancelled", &KTCancellationGroup::isCancelled);)

namespace {

constexpr const char* kChildChangedMethod = "didChangeCancelledOfChild:newValue:";

}  // namespace

pf::Ref<KTCancellationGroup> KTCancellationGroup::make(unsigned policy) {
    return pf::make<KTCancellationGroup>(policy);
}

KTCancellationGroup::KTCancellationGroup(unsigned policy)
    : policy_(policy), manager_(KTCancellationManager::sharedInstance()) {}

const KTMethodTable& KTCancellationGroup::methodTable() const {
    static const KTMethodTable table =
        KTMethodTable().add(kChildChangedMethod, &KTCancellationGroup::didChangeCancelledOfChild);
    return table;
}

pf::Ref<KTReceptionist> KTCancellationGroup::receptionist() {
    // Made lazily; every caller shown reaches it inside the section.
    if (!receptionist_) receptionist_ = KTReceptionist::makeWithInternalQueue(manager_->internalQueue());
    return receptionist_;
}

bool KTCancellationGroup::isCancelled() const {
    bool cancelled = false;
    manager_->performBlock([&] { cancelled = cancelled_; });
    return cancelled;
}

void KTCancellationGroup::cancel() {
    manager_->performBlock([&] { cancelInSection(); });
}

void KTCancellationGroup::addCancellationHandler(std::function<void()> handler) {
    KT_PARAMETER_ASSERT(handler);
    manager_->performBlock([&] {
        if (cancelled_) {
            KTCallCancellationHandlers({std::move(handler)});
        } else {
            cancellationHandlers_.push_back(std::move(handler));
        }
    });
}

void KTCancellationGroup::addChild(const std::shared_ptr<KTCancellation>& child) {
    KT_PARAMETER_ASSERT(child);
    auto childObject = std::dynamic_pointer_cast<pf::Object>(child);
    KT_PARAMETER_ASSERT(childObject);
    manager_->performBlock([&] {
        // An already-cancelled child is recorded without being observed, and checkChildren runs
        // only when it is newly inserted.
        if (child->isCancelled()) {
            nonCancelledChildren_.erase(child);
            if (cancelledChildren_.insert(child).second) checkChildren();
            return;
        }
        if (cancelled_) {
            child->cancel();
            cancelledChildren_.insert(child);
            return;
        }
        // A duplicate add stops here, so each child is observed once.
        if (!nonCancelledChildren_.insert(child).second) return;
        auto self = std::static_pointer_cast<KTCancellationGroup>(shared_from_this());
        receptionist()->startObservationOfObject(pf::Value(childObject), "isCancelled",
                                                 std::static_pointer_cast<KTMethodTarget>(self), kChildChangedMethod);
    });
}

void KTCancellationGroup::didChangeCancelledOfChild(const pf::Ref<pf::Object>& child, const pf::Value& newValue) {
    // Only a change to true counts, and observation of that child stops before the check.
    if (!newValue.boolValue()) return;
    manager_->performBlock([&] {
        receptionist()->stopObservationOfObject(pf::Value(child), "isCancelled");
        checkChildren();
    });
}

void KTCancellationGroup::checkChildren() {
    // Cancelling children can report back into this method inside the same section; the flag turns
    // those nested calls into no-ops.
    if (suppressCheckChildren_) return;
    suppressCheckChildren_ = true;
    if (cancelled_) {
        cancelRemainingChildren();
    } else {
        for (auto it = nonCancelledChildren_.begin(); it != nonCancelledChildren_.end();) {
            if ((*it)->isCancelled()) {
                cancelledChildren_.insert(*it);
                it = nonCancelledChildren_.erase(it);
            } else {
                ++it;
            }
        }
        // With policy 1 and children A, B and C, cancelling A and B leaves C uncancelled, so
        // nothing happens until C is cancelled. With policy 0, A alone would cancel the group.
        if (!cancelledChildren_.empty() && (policy_ == kPolicyAnyChild || nonCancelledChildren_.empty())) {
            cancelInSection();
        }
    }
    suppressCheckChildren_ = false;
}

void KTCancellationGroup::cancelInSection() {
    if (cancelled_) return;
    changeValueForKey("isCancelled", cancelled_, true);
    cancelRemainingChildren();
    // exchange empties the list, so the handlers are dispatched only once.
    KTCallCancellationHandlers(std::exchange(cancellationHandlers_, {}));
}

void KTCancellationGroup::cancelRemainingChildren() {
    // The set is emptied before any child is cancelled, so calls that reach the group again during
    // the loop find nothing left to cancel.
    std::unordered_set<Child> children = std::exchange(nonCancelledChildren_, {});
    for (const Child& child : children) child->cancel();
    cancelledChildren_.merge(children);
}
